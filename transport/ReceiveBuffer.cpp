/*
 * Makes room at either end of the block. ReserveTail slides the unread bytes to the front before
 * it grows the block, and Prepend uses it to shift them back; both can invalidate pointers into
 * the buffer.
 */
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
        // With capacity 100, tail 80 and iCount 300, the new capacity is 380, as doubling would
        // give only 200.
        const size_t iNewCapacity = std::max(FCapacity * 2, FTail + iCount);
        auto pNew = std::make_unique_for_overwrite<uint8_t[]>(iNewCapacity);
        if (iLive > 0)
            std::memcpy(pNew.get(), FBlock.get(), iLive);
        FBlock = std::move(pNew);
        FCapacity = iNewCapacity;
    }
    return FBlock.get() + FTail;
}

void TReceiveBuffer::Prepend(const uint8_t* pData, size_t iCount) {
    if (iCount == 0)
        return;
    if (FHead < iCount) {
        // Room in front: the unconsumed bytes move back by iCount.
        const size_t iLive = Available();
        ReserveTail(iCount);
        // FHead is read afresh, since ReserveTail may have reset it.
        std::memmove(FBlock.get() + iCount, FBlock.get() + FHead, iLive);
        FHead = iCount;
        FTail = iCount + iLive;
    }
    FHead -= iCount;
    std::memcpy(FBlock.get() + FHead, pData, iCount);
}
