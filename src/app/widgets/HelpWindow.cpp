/*
 * Shows an HTML page in a text browser beside a tree built from the page's own headings. showPage
 * loads the page and then fills the tree, where each item keeps the character position of its
 * heading in the browser's document. Selecting or activating an item, or calling goToHeading,
 * hands that position to scrollToBlock, which moves the caret and the view. The positions are
 * valid only for the document they were read from, so fillContents has to run after the page is
 * set.
 */
#include "app/widgets/HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "widgets/CloseKeys.h"
#include "widgets/NamedWidget.h"

namespace tvx {

namespace {

// Item data role for the heading's character position; values above Qt::UserRole do not clash with
// Qt's own roles.
constexpr int kPositionRole = Qt::UserRole + 1;

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(tr("Termivox Help"));
    setAccessibleName(tr("Termivox Help"));
    closeOnEscapeAndCtrlW(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* split = new QSplitter(Qt::Horizontal, this);

    auto* side = new QWidget(split);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    m_contents = named(new QTreeWidget(side), "helpContents", tr("Contents"),
                       tr("The sections of the help; choose one to go to it"),
                       ToolTipUse::TipAndDescription);
    m_contents->setHeaderHidden(true);
    m_contents->setColumnCount(1);
    m_contents->setRootIsDecorated(true);
    m_contents->setUniformRowHeights(true);
    auto* caption = new QLabel(tr("&Contents"), side);
    caption->setBuddy(m_contents);
    sideLayout->addWidget(caption);
    sideLayout->addWidget(m_contents, 1);

    m_browser = named(new QTextBrowser(split), "helpText", tr("Help text"));
    m_browser->setOpenExternalLinks(true);
    m_browser->setOpenLinks(true);

    split->addWidget(side);
    split->addWidget(m_browser);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({280, 680});
    layout->addWidget(split);

    // The signal passes a null item when no current item is left, hence the check.
    connect(m_contents, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                if (item != nullptr) scrollToBlock(item->data(0, kPositionRole).toInt());
            });
    // Activating the item that is already current does not change the selection, so this handler
    // scrolls by itself. It also moves the keyboard focus into the text, which walking through the
    // tree does not.
    connect(m_contents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item, int) {
        scrollToBlock(item->data(0, kPositionRole).toInt());
        m_browser->setFocus();
    });

    // At most 90 percent of the usable screen in each direction: an available area of 1024 x 768
    // gives 922 x 691.
    QSize size(960, 720);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
}

bool HelpWindow::showPage(const QUrl& source) {
    // QFile reads resources under a leading colon, so qrc:/help/a.html becomes :/help/a.html.
    const QString path =
        source.isLocalFile() ? source.toLocalFile() : QStringLiteral(":") + source.path();
    // Opened only to learn whether the page can be read, because setSource returns no result.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_browser->clear();
        m_contents->clear();
        return false;
    }
    file.close();
    m_browser->setSource(source, QTextDocument::HtmlResource);
    fillContents();
    return true;
}

void HelpWindow::fillContents() {
    // Signals stay blocked during the rebuild, so a change of the current item cannot scroll the
    // page just loaded.
    const QSignalBlocker block(m_contents);
    m_contents->clear();
    QTreeWidgetItem* section = nullptr;
    for (QTextBlock b = m_browser->document()->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        const QString text = b.text().simplified();
        // Ordinary paragraphs have heading level 0 and are skipped here.
        if (level < 1 || level > 3 || text.isEmpty()) continue;
        // Levels 1 and 2 become top-level items and level 3 goes under the latest of them: levels
        // 1, 2, 3, 3, 2 give three top-level items, the second with two children. A level 3
        // heading that comes first has no parent yet and is made top-level as well.
        QTreeWidgetItem* item = nullptr;
        // The title leads to the page's top and its introduction.
        if (level <= 2 || section == nullptr) {
            item = new QTreeWidgetItem(m_contents, {text});
            section = item;
        } else {
            item = new QTreeWidgetItem(section, {text});
        }
        item->setData(0, kPositionRole, b.position());
        item->setData(0, Qt::AccessibleTextRole, text);
    }
    m_contents->expandAll();
}

QStringList HelpWindow::headings() const {
    QStringList list;
    // Walks the document and not the tree, so headings deeper than level 3 are listed here too.
    for (QTextBlock b = m_browser->document()->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level >= 2) list << QStringLiteral("%1 %2").arg(level).arg(b.text().simplified());
    }
    return list;
}

bool HelpWindow::goToHeading(const QString& text) {
    const QList<QTreeWidgetItem*> found =
        m_contents->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty()) return false;
    m_contents->setCurrentItem(found.front());
    // Setting an item that is already current emits no change, so the scroll is requested
    // explicitly.
    scrollToBlock(found.front()->data(0, kPositionRole).toInt());
    return true;
}

void HelpWindow::scrollToBlock(int position) {
    QTextDocument* doc = m_browser->document();
    const QTextBlock block = doc->findBlock(position);
    if (!block.isValid()) return;
    // The caret goes to the heading too, so that reading on starts there.
    QTextCursor cursor(block);
    m_browser->setTextCursor(cursor);
    const QRectF r = doc->documentLayout()->blockBoundingRect(block);
    // Setting the caret scrolls only until it is visible; this puts the heading at the top. The
    // scroll bar limits the value to its range, so a heading near the page's end may stay lower.
    m_browser->verticalScrollBar()->setValue(static_cast<int>(r.top()));
}

}  // namespace tvx
