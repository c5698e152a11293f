#pragma once
// The program's help in a window of its own, with no web browser needed: the help page in a
// text browser beside its contents, a list of the page's headings (its title, sections and
// their subsections) that a screen reader reads as a tree and that moves the page to the heading
// chosen. Links within the page follow in place; Esc and Ctrl+W close the window.
// User-interface thread only.

#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace tvx {

class HelpWindow final : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the HTML page at `source` (a local file or a resource) and lists its headings.
    // False when it cannot be read; the window then shows nothing.
    [[nodiscard]] bool showPage(const QUrl& source);

    [[nodiscard]] QTextBrowser* browser() const { return m_browser; }
    [[nodiscard]] QTreeWidget* contents() const { return m_contents; }
    // The page's headings below its title, in order, as "level text" ("2 Alarms").
    [[nodiscard]] QStringList headings() const;
    // Moves the page so that heading `text` is at its top; false when there is none.
    bool goToHeading(const QString& text);

  private:
    void fillContents();
    void scrollToBlock(int position);

    QTextBrowser* m_browser = nullptr;
    QTreeWidget* m_contents = nullptr;
};

}  // namespace tvx
