// The system's print queues through libcups (see print_queues.h).
#include "platform/print_queues.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace tessera::platform {

namespace {

// Lets a unique_ptr close the connection when it leaves scope, on every return path.
struct HttpCloser {
    void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpCloser>;

// A fresh connection to the print system that the environment names now.
Http Connect() {
    cupsSetServer(nullptr);  // read CUPS_SERVER and the client configuration again
    // Blocking connection to the configured server and port, any address family, with a 30000 ms
    // timeout.
    return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr));
}

struct DestFree {
    // Frees the single destination that cupsGetNamedDest returned.
    void operator()(cups_dest_t* d) const { cupsFreeDests(1, d); }
};
using Dest = std::unique_ptr<cups_dest_t, DestFree>;

Dest NamedDest(http_t* http, std::string_view name) {
    std::string n(name);
    // An empty name is passed as null, which makes libcups look up the default destination.
    return Dest(cupsGetNamedDest(http, n.empty() ? nullptr : n.c_str(), nullptr));
}

std::string LastError() {
    const char* e = cupsLastErrorString();
    return e && *e ? e : "the print system did not answer";
}

// A variable that is set but empty counts as unset.
const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

}  // namespace

const char* RawFormat() { return CUPS_FORMAT_RAW; }
const char* PdfFormat() { return CUPS_FORMAT_PDF; }

// LPDEST wins over PRINTER, and both win over the print system's default; problem may be null, and
// an empty result means no queue was found.
std::string DefaultPrintQueue(std::string* problem) {
    if (const char* v = Env("LPDEST")) return v;
    if (const char* v = Env("PRINTER")) return v;
    Http http = Connect();
    if (!http) {
        if (problem) *problem = "the print system cannot be reached (" + std::string(cupsServer()) + ")";
        return std::string();
    }
    Dest d = NamedDest(http.get(), "");
    if (!d) {
        if (problem) *problem = "the print system has no default printer";
        return std::string();
    }
    return d->name;
}

// An empty name gives false here instead of falling back to the default queue.
bool PrintQueueExists(std::string_view name) {
    if (name.empty()) return false;
    Http http = Connect();
    return http && NamedDest(http.get(), name) != nullptr;
}

// width and length are written only on success, in the hundredths of a millimetre that cups_size_t
// uses.
bool PrintQueuePaper(std::string_view name, int* width, int* length) {
    Http http = Connect();
    if (!http) return false;
    Dest d = NamedDest(http.get(), name);
    if (!d) return false;
    cups_dinfo_t* info = cupsCopyDestInfo(http.get(), d.get());
    if (!info) return false;
    cups_size_t size{};
    bool ok = cupsGetDestMediaDefault(http.get(), d.get(), info, 0, &size) != 0 && size.width > 0 &&
              size.length > 0;
    cupsFreeDestInfo(info);
    if (ok) {
        *width = size.width;
        *length = size.length;
    }
    return ok;
}

// The job is reset first, so on any failure it is left with id 0. Only the job is created here;
// its data is collected in job.data and sent by QueueJobFinish.
bool QueueJobStart(QueueJob& job, std::string_view queue, std::string_view title, const char* format,
                   std::string* problem) {
    job = QueueJob{};
    job.queue = std::string(queue);
    job.title = std::string(title);
    job.format = format;
    Http http = Connect();
    if (!http) {
        *problem = "the print system cannot be reached (" + std::string(cupsServer()) + ")";
        return false;
    }
    if (!NamedDest(http.get(), queue)) {
        *problem = "there is no print queue " + job.queue;
        return false;
    }
    job.id = cupsCreateJob(http.get(), job.queue.c_str(), job.title.c_str(), 0, nullptr);
    if (job.id <= 0) {
        *problem = LastError();
        job.id = 0;
        return false;
    }
    return true;
}

bool QueueJobFinish(QueueJob& job, std::string* problem) {
    if (job.id <= 0) {
        *problem = "the job was not started";
        return false;
    }
    Http http = Connect();
    bool ok = http != nullptr;
    if (ok)
        ok = cupsStartDocument(http.get(), job.queue.c_str(), job.id, job.title.c_str(), job.format.c_str(), 1) ==
             HTTP_STATUS_CONTINUE;
    // Sends the data in chunks of at most 65536 bytes; e.g. 150000 bytes go as 65536, 65536 and
    // 18928.
    for (std::size_t done = 0; ok && done < job.data.size();) {
        std::size_t n = std::min<std::size_t>(job.data.size() - done, 65536);
        ok = cupsWriteRequestData(http.get(), job.data.data() + done, n) == HTTP_STATUS_CONTINUE;
        done += n;
    }
    // Any status up to IPP_STATUS_OK_EVENTS_COMPLETE, the successful-ok group, counts as success.
    if (ok) ok = cupsFinishDocument(http.get(), job.queue.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!ok) {
        *problem = http ? LastError() : "the print system cannot be reached";
        // The error text is read first; the connection is closed before the cancel, which opens
        // its own.
        http.reset();
        QueueJobCancel(job);
        return false;
    }
    // With the id cleared, a second finish reports that the job was not started.
    job.id = 0;
    job.data.clear();
    return true;
}

// Clears the job even when it was never started, so it can be reused.
void QueueJobCancel(QueueJob& job) {
    if (job.id > 0) {
        Http http = Connect();
        if (http) cupsCancelJob2(http.get(), job.queue.c_str(), job.id, 0);
    }
    job.id = 0;
    job.data.clear();
}

}  // namespace tessera::platform
