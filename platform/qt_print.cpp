// Printing with Qt's print support, in the desktop plugin: pages drawn into a
// PDF file, and the print dialog of the desktop window system.
#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <cmath>
#include <memory>
#include <string>

#include "platform/drawn_pages.h"
#include "platform/qt_ws_impl.h"

namespace tessera::platform {

namespace {

// The application object the drawing needs: the one that runs, else one made
// now (offscreen when there is no display) and kept for the process.
bool EnsureApplication(std::string* problem) {
    // An existing application is accepted only when it is a QGuiApplication or a subclass of it,
    // because painting on a QPrinter needs the GUI layer; a core-only application sets the problem
    // text and returns false.
    QCoreApplication* app = QCoreApplication::instance();
    if (app) {
        if (qobject_cast<QGuiApplication*>(app)) return true;
        *problem = "the process runs a Qt application without a screen";
        return false;
    }
    // These are statics because QApplication keeps argc and argv for its whole lifetime, so they
    // must outlive the object made below.
    static int argc = 3;
    static char arg0[] = "tessera", arg1[] = "-platform", arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    // When a display is available, argc drops to 1, so only the program name is passed and Qt
    // picks its usual platform; otherwise the two extra arguments select the offscreen platform.
    if (DisplayAvailable()) argc = 1;
    // Reachable for the life of the process, like Qt itself.
    static QApplication* made = new QApplication(argc, argv);
    made->setQuitOnLastWindowClosed(false);
    return true;
}

// Paper sizes arrive in hundredths of a millimetre, so 21000 by 29700 becomes 210 by 297 mm. The
// margins are zero, which matches setFullPage, so the whole sheet can be drawn on.
QPageLayout LayoutOf(const PageSetup& s) {
    QPageSize size(QSizeF(s.paperWidth / 100.0, s.paperLength / 100.0), QPageSize::Millimeter);
    return QPageLayout(size, s.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
}

class QtDrawnPages final : public DrawnPages {
public:
    // After setResolution(kPageDpi), Width, Height and every coordinate given to DrawText are in
    // device pixels at kPageDpi, measured over the full sheet.
    explicit QtDrawnPages(const PageSetup& s) : printer_(QPrinter::HighResolution) {
        printer_.setResolution(kPageDpi);
        printer_.setOutputFormat(QPrinter::PdfFormat);
        printer_.setOutputFileName(QString::fromStdString(s.path));
        printer_.setDocName(QString::fromStdString(s.title));
        printer_.setCreator("Tessera");
        printer_.setFullPage(true);
        printer_.setPageLayout(LayoutOf(s));
    }
    // Ending a painter that is still active closes the PDF even when Finish was never called.
    ~QtDrawnPages() override {
        if (painter_.isActive()) painter_.end();
    }

    int Width() const override { return printer_.width(); }
    int Height() const override { return printer_.height(); }

    // The first call begins painting, which opens the output and starts page one; each later call
    // starts another page. Callers must therefore call NewPage before the first DrawText.
    bool NewPage() override {
        if (!painter_.isActive()) return painter_.begin(&printer_);
        return printer_.newPage();
    }

    // Text can only be drawn between the first NewPage and Finish; outside that span the call
    // returns false with an advance of 0.
    bool DrawText(int x, int y, std::string_view text, const PageFont& f, int* advance) override {
        *advance = 0;
        if (!painter_.isActive()) return false;
        QFont font(QStringLiteral("Liberation Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        font.setPixelSize(std::max(1, f.height));
        font.setBold(f.bold);
        font.setItalic(f.italic);
        font.setUnderline(f.underline);
        QFontMetricsF fm(font, &printer_);
        // The width of 'M' in the fixed-pitch font is the natural cell width. The requested width
        // divided by it gives the horizontal scale, so f.width 20 against a natural 25 scales by
        // 0.8.
        qreal natural = fm.horizontalAdvance(QLatin1Char('M'));
        if (natural <= 0) return false;
        QString s = QtFromCp1252(text);
        painter_.save();
        painter_.setFont(font);
        painter_.translate(x, y);
        painter_.scale(f.width / natural, 1.0);
        // y is the top of the text cell; adding the ascent puts the baseline inside it.
        painter_.drawText(QPointF(0, fm.ascent()), s);
        painter_.restore();
        *advance = f.width * static_cast<int>(s.size());
        return true;
    }

    bool Finish() override {
        if (!painter_.isActive()) return true;
        return painter_.end();
    }

private:
    QPrinter printer_;
    QPainter painter_;
};

}  // namespace

// Returns 0 and leaves choice untouched when the dialog is not accepted. Returns 1 after writing
// back the file, printer and orientation.
int QtWindowSystem::ChoosePrinter(PrinterChoice* choice) {
    QPrinter printer(QPrinter::HighResolution);
    // Empty fields in choice leave Qt's own defaults in the dialog.
    if (!choice->printer.empty()) printer.setPrinterName(QtFromCp1252(choice->printer));
    if (!choice->file.empty()) printer.setOutputFileName(QString::fromStdString(choice->file));
    printer.setPageOrientation(choice->landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPrintDialog dialog(&printer, WidgetOf(lastActive_));
    if (dialog.exec() != QDialog::Accepted) return 0;
    // A file name is kept only for PDF output; choosing a real printer clears choice->file.
    choice->file = printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName().toStdString()
                                                                 : std::string();
    choice->printer = QtToCp1252(printer.printerName());
    choice->landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
    return 1;
}

}  // namespace tessera::platform

// This is a C-linkage factory. The caller owns the returned object and must pass a non-null setup;
// it gets null, with problem filled in, when no GUI application can be had.
extern "C" tessera::platform::DrawnPages* tessera_qt_drawn_pages(const tessera::platform::PageSetup* setup,
                                                                   std::string* problem) {
    using namespace tessera::platform;
    if (!EnsureApplication(problem)) return nullptr;
    return new QtDrawnPages(*setup);
}
