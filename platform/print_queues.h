// The system's print queues (CUPS): which queues there are, which one is the
// default, the paper a queue prints on, and jobs sent to a queue.
//
// A job is created at the queue when it starts, so that it shows in the
// queue at once, and its document is sent only when the job is finished: a
// job that fails or is given up is cancelled at the queue and never prints
// half. Names are UTF-8 here; the print layer converts at its edge.
//
// The print system is the one libcups finds (CUPS_SERVER, the client
// configuration, else the local daemon); it is asked afresh for every call,
// so a change of CUPS_SERVER takes effect at the next one.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace tessera::platform {

// The queue that jobs without a printer name go to: LPDEST, else PRINTER,
// else the print system's default. Empty when there is none; *problem then
// says why (no default, or the print system cannot be reached).
std::string DefaultPrintQueue(std::string* problem);
// Whether the print system has a queue of that name.
bool PrintQueueExists(std::string_view name);
// The paper a queue prints on by default, in hundredths of a millimetre;
// false when the queue does not tell (the caller takes A4).
bool PrintQueuePaper(std::string_view name, int* width, int* length);

// One job at a queue.
struct QueueJob {
    std::string queue;
    std::string title;
    std::string format;  // a MIME type: RawFormat() or PdfFormat()
    int id = 0;          // the queue's job number, 0 before the start
    std::string data;    // the document, sent when the job is finished
};

// The document formats: the printer's own bytes, unchanged, and PDF.
const char* RawFormat();
const char* PdfFormat();

// Creates the job at the queue; false (with *problem) when the queue is not
// there or refuses it.
bool QueueJobStart(QueueJob& job, std::string_view queue, std::string_view title, const char* format,
                   std::string* problem);
// Sends the document and closes it; false (with *problem) when the queue took
// less than all of it, and the job is then cancelled.
bool QueueJobFinish(QueueJob& job, std::string* problem);
// Cancels the job at the queue; nothing of it prints.
void QueueJobCancel(QueueJob& job);

}  // namespace tessera::platform
