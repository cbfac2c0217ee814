/*
 * Checks a data file, its index checkpoint and its journal against a dictionary layout without
 * opening any of them for writing, and returns one text per fault. The data file is first sized
 * against the layout and its keys are loaded into a key cache. The engine then opens the file
 * read-only, only to learn whether it would have to rebuild the index. Only when it would does the
 * checker read the checkpoint itself and, if no journal entries follow it, compare its lists with
 * the records through CheckLists.
 */
#include "datafile/file_check.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "datafile/runtime.h"
#include "datafile/index_file.h"
#include "datafile/journal.h"

namespace tessera {

namespace {

// Faults past this count are only counted, so a badly damaged file still gives a report of bounded
// length.
constexpr std::size_t kMaxFaults = 100;

// Collects fault lines in the order found; with 105 faults added, Done gives the first 100 lines
// and then "... and 5 more faults".
struct Faults {
    std::vector<std::string> lines;
    std::size_t more = 0;
    void Add(std::string line) {
        if (lines.size() < kMaxFaults)
            lines.push_back(std::move(line));
        else
            ++more;
    }
    // Moves the lines out, so it is called once, as the last use.
    std::vector<std::string> Done() {
        if (more) lines.push_back("... and " + std::to_string(more) + " more faults");
        return std::move(lines);
    }
};

// A key's bytes in quotes; quotes, backslashes and control bytes as \xHH.
std::string Quoted(const char* p, std::size_t n) {
    std::string out = "\"";
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        // A tab byte (0x09) comes out as \x09 and a quote as \x22, so each key keeps its exact
        // bytes on one line.
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string N(std::uint64_t v) { return std::to_string(v); }

// The checkpoint's lists against the data file's records.
void CheckLists(const KeyCache& c, const IndexImage& img, const std::string& where, Faults& out) {
    const std::uint32_t R = c.records;
    // Every record must be either free or live: 3 free and 7 live pass against 10 records but are
    // reported against 11.
    if (img.freeList.size() + img.live != R)
        out.Add(where + ": the index counts " + N(img.freeList.size()) + " deleted and " + N(img.live) +
                " live records, the data file holds " + N(R) + " records");
    // Marks the records the free list names, to find entries listed twice and, after the loop,
    // deleted records the list leaves out.
    std::vector<std::uint8_t> free(R, 0);
    for (std::size_t i = 0; i < img.freeList.size(); ++i) {
        const std::uint32_t r = img.freeList[i];
        const std::string at = where + ": free list entry " + N(i + 1) + ": record " + N(r);
        // An out-of-range entry is reported before free is indexed with it.
        if (r >= R) {
            out.Add(at + " is past the end of the data file (" + N(R) + " records)");
        } else if (free[r]) {
            out.Add(at + " is listed twice");
        } else {
            free[r] = 1;
            if (c.live[r]) out.Add(at + " is not deleted");
        }
    }
    for (std::uint32_t r = 0; r < R; ++r)
        if (!c.live[r] && !free[r]) out.Add(where + ": record " + N(r) + " is deleted but not on the free list");
    for (std::size_t k = 0; k < img.lists.size(); ++k) {
        const std::vector<std::uint32_t>& list = img.lists[k];
        const std::string key = where + ": key " + N(k + 1);
        // Holds the entry number plus one, so 0 means the record is not yet listed.
        std::vector<std::uint32_t> entryOf(R, 0);  // entry + 1 that lists the record
        std::uint32_t prev = kNoRecord;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint32_t r = list[i];
            const std::string at = key + ", entry " + N(i + 1) + ": record " + N(r);
            if (r >= R) {
                out.Add(at + " is past the end of the data file (" + N(R) + " records)");
                continue;
            }
            if (entryOf[r]) {
                out.Add(at + " is listed twice (also entry " + N(entryOf[r]) + ")");
                continue;
            }
            entryOf[r] = static_cast<std::uint32_t>(i + 1);
            if (!c.live[r]) out.Add(at + " is deleted");
            // prev is the last in-range, first-seen record, so skipped entries take no part in the
            // order check; equal keys pass in any order.
            if (prev != kNoRecord && std::memcmp(c.Key(k, prev), c.Key(k, r), c.length[k]) > 0)
                out.Add(at + " is out of order: its key " + Quoted(c.Key(k, r), c.length[k]) +
                        " sorts before the key " + Quoted(c.Key(k, prev), c.length[k]) + " of record " +
                        N(prev) + " in the entry before");
            prev = r;
        }
        for (std::uint32_t r = 0; r < R; ++r)
            if (c.live[r] && !entryOf[r]) out.Add(key + ": record " + N(r) + " is missing");
    }
}

// Stands in for the data-file log sink while the engine reads, dropping its lines.
void Quiet(DataLayer&, std::string_view) {}

}  // namespace

std::vector<std::string> CheckDataFile(DataLayer& rt, const FileLayout& layout, StatusCode* status) {
    Faults out;
    *status = ST_OK;
    platform::OsFile data;
    if (!platform::OsOpen(layout.dataPath, platform::OsOpenHow::ReadOnly, &data)) {
        std::string why = ShownPath(layout.dataPath) + ": the data file cannot be opened: " +
                          platform::OsLastErrorText();
        // A data file that does not exist is no fault: with no records there is nothing to check.
        if (!platform::PathExists(layout.dataPath)) return out.Done();  // no file, no records
        RecordErrorText(rt, ST_UNDEFINED, TextView(why), false);
        *status = RecordError(rt, 1, MOD_DATAFILE, ST_UNDEFINED, ST_UNDEFINED);
        return out.Done();
    }
    const std::int64_t size = platform::OsSize(data);
    std::string misfit = DataFileMisfit(layout, size);
    // When the layout does not fit the file's size, nothing further is read and that one line is
    // the report.
    if (!misfit.empty()) {
        platform::OsClose(data);
        out.Add(misfit);
        return out.Done();
    }
    KeyCache cache;
    cache.Setup(layout.keys);
    std::uint64_t tail = 0;
    StatusCode st = KeyCacheLoad(cache, data, layout.recordLength, &tail);
    platform::OsClose(data);
    if (st != ST_OK) {
        RecordErrorText(rt, st, TextView(ShownPath(layout.dataPath) + ": the data file cannot be read"), false);
        *status = RecordError(rt, 1, MOD_DATAFILE, st, st);
        return out.Done();
    }
    // The torn bytes are reported, and the check goes on with the whole records.
    if (tail)
        out.Add(ShownPath(layout.dataPath) + ": " + N(tail) + " bytes after the last whole record (record " +
                N(cache.records) + " is torn)");

    // The engine's own reading, for reading only: the checkpoint and the
    // journal, and whether they agree with the data file.
    std::string problem;
    {
        DataLogSink sink = rt.datafiles.log.sink;
        // The engine logs an "index rebuilt" line when it finds a problem; the sink is silenced so
        // a check writes no log line, and restored after the close.
        rt.datafiles.log.sink = Quiet;
        EngineFile ef;
        st = EngineOpen(rt, ef, layout, OPEN_READONLY);
        problem = ef.loadProblem;
        EngineClose(rt, ef);
        rt.datafiles.log.sink = sink;
        if (st != ST_OK) {
            *status = st;
            return out.Done();
        }
    }
    // An empty loadProblem means checkpoint and journal together agree with the data file.
    if (problem.empty()) return out.Done();

    // Say exactly what is wrong. The checkpoint alone is compared with the
    // data file when no journal entries follow it.
    const std::string where = ShownPath(layout.indexPath);
    const std::string journalPath = JournalPathFor(layout.indexPath);
    std::string head;
    JournalHeader h;
    // True only when the journal header decodes and its end lies past the header, meaning entries
    // follow the checkpoint.
    bool entries = platform::ReadSmallFile(journalPath, &head, kJournalHeaderBytes) &&
                   JournalHeaderDecode(reinterpret_cast<const unsigned char*>(head.data()), head.size(), &h) &&
                   h.end > kJournalHeaderSize;
    IndexImage img;
    std::uint64_t fp = 0;
    std::string bad;
    const std::size_t before = out.lines.size();
    switch (IndexFileRead(layout.indexPath, static_cast<std::uint32_t>(layout.keys.size()), &img, &fp, &bad)) {
        case IndexRead::Missing:
            out.Add(where + ": the index file is missing");
            break;
        case IndexRead::Bad:
            out.Add(where + ": " + bad);
            break;
        case IndexRead::IoError:
            out.Add(where + ": the index file cannot be read");
            break;
        case IndexRead::Ok:
            // With entries following, the checkpoint alone is not the current state, so the
            // engine's journal problem is reported instead of list faults.
            if (entries)
                out.Add(ShownPath(journalPath) + ": " + problem);
            else
                CheckLists(cache, img, where, out);
            break;
    }
    // Makes sure a problem the engine found gives at least one line, for instance when CheckLists
    // finds nothing wrong with the checkpoint.
    if (out.lines.size() == before && !out.more) out.Add(where + ": " + problem);
    return out.Done();
}

}  // namespace tessera
