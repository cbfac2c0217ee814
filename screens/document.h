// Reading and writing a document: a header and its lines, kept as records of
// one data file that share the document's key under key 1, the lines
// carrying their number in the field N_LINE (blank in a header).
//
// The document window keeps the lines in a line store (screens/linestore.h)
// whose columns name the main-file fields their cells are written to; these
// operations move a document between that store and the data file:
// - the document key is always taken under key 1 (whatever index the window
//   browses by), without its N_LINE part;
// - writing puts the new records in first and removes the old ones only when
//   every new one is written, so a failure leaves the stored document as it
//   was; the relational updates of the old records run as if they had been
//   removed (from the last to the first, each as it stands then) before the
//   new ones were written, and those of the new records after them;
// - a document with more lines than the store holds is read as far as the
//   store goes and marked read-only, so that it is never saved short.
#pragma once
#include <string>
#include <vector>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ScreenLayer;

// A store flag beside LINES_CHANGED and LINES_TO_READ: the document has more
// lines than the store holds.
enum : std::uint8_t { LINES_READ_ONLY = 4 };

// The statement parameters of a document screen (expression texts; empty:
// none) and the store's column expressions.
struct DocumentStatements {
    std::string readCabs1, readCabs2;    // READCABS$ items 1 and 2
    std::string readLins1, readLins2;    // READLINS$ items 1 and 2
    std::string writeCab0;               // WRITECAB0$
    std::vector<std::string> headerConds;  // WRITECAB1$, WRITECAB2$, ... (empty: WRITECAB0$)
    std::string numCab;                  // NUMCAB$
    std::string writeCabs[4];            // WRITECABS$ items
    std::string writeLins;               // WRITELINS$
    std::string fitClc;                  // FITCLC$
    std::string saved;                   // SAVED$
    std::string selector;                // the relation selector
    // Per store column (from 1 at index 0): the expression that gives its
    // value when it is no field of the lines (an LNASSIGN$ item), else empty.
    std::vector<std::string> columnExprs;
};

// The document key of the main file's current image under key 1 (or the
// value of IK$(1) when given), without the N_LINE part when N_LINE is the
// key's last field. Built.
TextRef DocumentKey(ScreenLayer& rt, int file, TextRef ik1);
// Runs a statement parameter (ExecStatement); an empty one does nothing.
StatusCode RunStatement(ScreenLayer& rt, const std::string& statement);
// Whether a key holds nothing but blanks.
bool BlankKey(TextRef key);
// The relation selector of a screen's RELOPT% text (see the relational
// updates): "NONE" gives none; an empty text, when relational-update lines
// were added since the screen was loaded, "1" for one or two and otherwise
// "1+(N_LINE{}>0)" for a main file with N_LINE.
std::string DocumentSelector(ScreenLayer& rt, int file, TextRef relopt, int addedLines);

// Reads the header of the document: its records without a line number
// (N_LINE blank, or 0 as older data has it). With READCABS$ item 1 the first
// one is read into both images and each later one into the saved image, item
// 1 running after each; without it the first one is read. Then item 2 runs.
// 0 found, 1 not found, or an error.
StatusCode ReadDocumentHeader(ScreenLayer& rt, int file, TextRef key, const DocumentStatements& st);
// Reads the lines of the document into the store from its current row on:
// per line READLINS$ item 1, the cells, item 2. A document with more lines
// than fit is read as far as they go, the store is marked read-only and 126
// is returned with message 0103. The current row is put back; _IER gets a
// result below 128.
StatusCode ReadDocumentLines(ScreenLayer& rt, int file, TextRef key, int store, const DocumentStatements& st);
// Writes the row's cells into their main-file fields.
StatusCode RowToRecord(ScreenLayer& rt, int file, int store, int row);
// The summary: for every used row, _LNUM := row, its cells into the record
// and FITCLC$ run. The current row becomes -1.
StatusCode DocumentSummary(ScreenLayer& rt, int file, int store, const DocumentStatements& st);
// Writes the document from the record buffer (the header) and the store (the
// lines). A blank key writes nothing and gives 5; a read-only store 126
// (message 0103). On success the store is no longer changed and SAVED$ has
// run. A failure while the document's records are written leaves the stored
// document (and what its relational updates reach) as it was. A failure in
// the relational updates of the new records, once they are all written, is
// returned with *written true: the document is saved, the related totals
// may need recomputing.
StatusCode WriteDocument(ScreenLayer& rt, int file, TextRef key, int store, const DocumentStatements& st,
                         bool* written = nullptr);
// Deletes every record of the document with its relational updates. A
// blank key deletes nothing and gives 5.
StatusCode DeleteDocument(ScreenLayer& rt, int file, TextRef key, TextRef selector);

}  // namespace tessera
