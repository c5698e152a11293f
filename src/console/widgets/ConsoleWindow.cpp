/*
 * Builds the console's window and turns the user's actions into signals: key codes, the chosen
 * Instrument's item text and close requests. The constructor creates and wires the widgets once;
 * later calls only change what they show. The Close button and menu entry just emit a request and
 * leave the window open, while a close event emits one and also lets the window hide.
 */
#include "console/widgets/ConsoleWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "console/widgets/ConsoleTextBox.h"
#include "widgets/NamedWidget.h"
#include "widgets/ValueLabel.h"

namespace tvx {

ConsoleWindow::ConsoleWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setObjectName(QStringLiteral("consoleWindow"));
    setAttribute(Qt::WA_DeleteOnClose, false);  // its owner discards it

    QMenu* menu = menuBar()->addMenu(tr("&Console"));
    auto* closeAction = new QAction(tr("&Close"), this);
    closeAction->setObjectName(QStringLiteral("actionCloseConsole"));
    closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    menu->addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, [this] { emit closeRequested(true); });

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* top = new QHBoxLayout;
    auto* caption = new QLabel(tr("&Instrument:"), central);
    m_selector = named(new QComboBox(central), "consoleSelector", tr("Instrument"),
                       tr("The Instrument the command lines go to"));
    m_selector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The buddy makes the caption's mnemonic, Alt+I, move the focus to the selector.
    caption->setBuddy(m_selector);
    top->addWidget(caption);
    top->addWidget(m_selector);
    top->addStretch(1);
    layout->addLayout(top);

    m_text = named(new ConsoleTextBox(central), "consoleText", tr("Console"));
    m_text->setAccessibleDescription(
        tr("Type a command line and press Enter; the Instrument's answer follows"));
    layout->addWidget(m_text, 1);

    auto* bottom = new QHBoxLayout;
    m_busy = new ValueLabel(tr("Console state"), ValueLabel::Name::ShownText, central);
    m_busy->setObjectName(QStringLiteral("consoleBusy"));
    bottom->addWidget(m_busy, 1);
    m_close = named(new QPushButton(tr("Close"), central), "consoleCloseButton", tr("Close"),
                    tr("Close the console (Ctrl+W)"));
    bottom->addWidget(m_close);
    layout->addLayout(bottom);
    setCentralWidget(central);

    connect(m_text, &ConsoleTextBox::keyPressed, this, &ConsoleWindow::keyPressed);
    // QComboBox emits activated only for a user's choice, even when the same item is picked again;
    // setCurrentIndex does not trigger it. Items with equal text look the same to the receiver.
    connect(m_selector, &QComboBox::activated, this,
            [this](int index) { emit instrumentChosen(m_selector->itemText(index)); });
    connect(m_close, &QPushButton::clicked, this, [this] { emit closeRequested(false); });

    setBusy(false);
    resize(760, 500);
    m_text->setFocus();
}

void ConsoleWindow::setItems(const QStringList& items, int shown) {
    const QSignalBlocker block(m_selector);
    m_selector->clear();
    m_selector->addItems(items);
    // Set last, because filling an empty combo box selects its first item; -1 leaves no item
    // selected.
    m_selector->setCurrentIndex(shown);
}

void ConsoleWindow::showItem(int index) {
    const QSignalBlocker block(m_selector);
    m_selector->setCurrentIndex(index);
}

void ConsoleWindow::appendText(const QByteArray& latin1) {
    // Latin-1 maps each byte to one character, 0xB0 to U+00B0 for example, so an answer can be
    // split between calls at any byte.
    m_text->appendAtEnd(QString::fromLatin1(latin1));
}

void ConsoleWindow::setBusy(bool busy) {
    m_busy->showText(busy ? tr("Reading the answer ...") : tr("Ready"));
}

void ConsoleWindow::closeEvent(QCloseEvent* event) {
    // The title bar's close button: the console closes, and its owner discards the window.
    emit closeRequested(true);
    // With WA_DeleteOnClose off, accepting hides the window but keeps the object and its text.
    event->accept();
}

}  // namespace tvx
