#pragma once

namespace kavrel::reports {

// Qt's PDF writer takes a buffer of 10 MB and zlib's state of about 256 KB
// for every page it compresses, and frees them again. With the C library's
// defaults on Linux each page returns that memory to the system and faults
// it in anew, which took half the time of writing a PDF. Called before a
// PDF is written: from then on the process keeps memory it freed, up to
// tens of megabytes, for the next page. Elsewhere it does nothing. The one
// file that speaks to the C library's allocator.
void keepWriterBuffers();

} // namespace kavrel::reports
