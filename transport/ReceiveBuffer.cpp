#include "transport/ReceiveBuffer.h"

#include <algorithm>

uint8_t* TReceiveBuffer::ReserveTail(size_t iCount) {
    if (FCapacity - FTail >= iCount)
        return FBlock.get() + FTail;
    const size_t iLive = Available();
    if (FHead > 0) {
        std::memmove(FBlock.get(), FBlock.get() + FHead, iLive);
        FHead = 0;
        FTail = iLive;
    }
    if (FCapacity - FTail < iCount) {
        const size_t iNewCapacity = std::max(FCapacity * 2, FTail + iCount);
        auto pNew = std::make_unique_for_overwrite<uint8_t[]>(iNewCapacity);
        if (iLive > 0)
            std::memcpy(pNew.get(), FBlock.get(), iLive);
        FBlock = std::move(pNew);
        FCapacity = iNewCapacity;
    }
    return FBlock.get() + FTail;
}
