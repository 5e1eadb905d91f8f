// FIPS 46-3 DES. (stub: being written)
#include "crypto/IcsDES.h"

void DESCryptBlock(TDESBlock, TDESBlock& Output, TDESBlock, bool) { Output = {}; }
