// The document window (MantMovs): a document edited in three steps, each a
// screen of its own in consecutive sections of the same screen files and a
// window of its own: the header, the lines (one line at a time in the
// fields of the lines block, every line in the grid below them) and the
// summary, whose confirmation writes the document.
#pragma once
#include <cstdint>

#include "core/status.h"
#include "core/text.h"

namespace tessera {

struct ScreenLayer;

// The identifier of the lines grid in the lines step's window.
constexpr int ID_LINES_GRID = 3950;

// The seam through which a document is printed after it was written, when
// the summary screen names a print document in DOC$: the print document's
// name and its DOCSETS$ text. Without it nothing is printed.
using DocumentPrintFn = StatusCode (*)(ScreenLayer& rt, TextRef document, TextRef settings);

// Runs the document task for a screen reference ("BASE[;KEY],section,...").
// The store mode is MODE$ of the lines screen, else the one given (1 alone,
// 2 document, 4 navigation).
StatusCode DocumentTask(ScreenLayer& rt, TextRef reference, int storeMode = 2);
// The print seam (null: none).
void DocumentPrintSet(ScreenLayer& rt, DocumentPrintFn print);

}  // namespace tessera
