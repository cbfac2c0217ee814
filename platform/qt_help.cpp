// The help window of the desktop backend: Qt's rich-text browser showing the
// application's HTML pages. It lies beside the run-time's windows, outside
// their tree: the input filter leaves it alone and the logic never waits on
// it. Links are followed only to pages of the folder of the page shown
// first; anchors within a page scroll to them.
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include "platform/files.h"
#include "platform/qt_ws_impl.h"

namespace tessera::platform {

namespace {

// Pages are read as UTF-8 unless they declare another charset or are not
// valid UTF-8; then as Windows-1252, the code page of application files.
QString DecodePage(const QByteArray& bytes) {
    QByteArray head = bytes.left(2048).toLower();
    if (head.contains("charset=")) {
        QStringDecoder declared = QStringDecoder::decoderForHtml(bytes);
        if (declared.isValid() && QString(declared.name()).toLower() != "iso-8859-1") return declared.decode(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return QtFromCp1252(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

class QtHelpBrowser final : public QTextBrowser {
public:
    QtHelpBrowser() {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        resize(640, 480);
        connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { Follow(url); });
        connect(this, &QTextBrowser::sourceChanged, this, [this](const QUrl&) { ShowTitle(); });
    }

    void Open(const QString& title, const QFileInfo& page) {
        caption_ = title;
        folder_ = page.canonicalPath();
        setSource(QUrl::fromLocalFile(page.canonicalFilePath()));
        ShowTitle();
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type == QTextDocument::HtmlResource && name.isLocalFile() && Inside(name)) {
            QFile f(name.toLocalFile());
            if (f.open(QIODevice::ReadOnly)) return DecodePage(f.readAll());
            return QVariant();
        }
        return QTextBrowser::loadResource(type, name);
    }

private:
    // Whether a local file lies in the folder of the help pages.
    bool Inside(const QUrl& url) const {
        QFileInfo info(url.toLocalFile());
        return info.isFile() && info.canonicalPath() == folder_;
    }

    void Follow(const QUrl& link) {
        QUrl target = source().resolved(link);
        if (target.isLocalFile() && target.adjusted(QUrl::RemoveFragment) == source().adjusted(QUrl::RemoveFragment)) {
            scrollToAnchor(target.fragment());
        } else if (target.isLocalFile() && Inside(target)) {
            setSource(target);
        }
        // Anything else (other folders, the network) is not followed.
    }

    void ShowTitle() {
        QString doc = documentTitle();
        setWindowTitle(doc.isEmpty() || doc == caption_ ? caption_ : caption_ + " - " + doc);
    }

    QString caption_;
    QString folder_;
};

}  // namespace

bool QtWindowSystem::ShowHelpPage(std::string_view title, std::string_view page) {
    QFileInfo info(QString::fromStdString(HostPath(page)));
    if (!info.isFile() || !info.isReadable()) return false;
    auto* browser = dynamic_cast<QtHelpBrowser*>(help_.data());
    if (!browser) {
        browser = new QtHelpBrowser();
        help_ = browser;
    }
    browser->Open(QtFromCp1252(title), info);
    browser->show();
    if (canRaise_) {
        browser->raise();
        browser->activateWindow();
    }
    return true;
}

}  // namespace tessera::platform
