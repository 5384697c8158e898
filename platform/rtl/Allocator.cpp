#include "rtl/Allocator.h"

#include <malloc.h>

void KeepLargeBlocksApart()
{
    // A fixed threshold also stops the heap from raising it each time such a block is freed.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(OWN_PAGES_BYTES));
}
