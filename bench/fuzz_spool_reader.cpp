// Fuzz target: one spool file's bytes walked as the reader walks them, with
// the URL rules on every record, for both record header lengths.
#include <cstddef>
#include <cstdint>

#include "tools/net/spool_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kv::WalkSpoolRecords(data, size, 20);
    kv::WalkSpoolRecords(data, size, 18);
    return 0;
}
