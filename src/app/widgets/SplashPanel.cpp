/*
 * Builds a fixed layout of icon and texts once, in the constructor, and leaves showing it to
 * showFor(), which sizes, centres and starts a single-shot timer. The timer's handler closes the
 * window, drops its native window and then emits finished(), so the same object can be shown
 * again.
 */
#include "app/widgets/SplashPanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "app/Application.h"

namespace tvx {

SplashPanel::SplashPanel(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("splashPanel"));
    // A QWidget subclass paints a style sheet background only with this attribute; the
    // #splashPanel rule matches the object name set above.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#splashPanel { background: #f7f9fb; border: 2px solid #1e5a8c; }"
                       "#splashTitle { color: #1e5a8c; }"
                       "#splashVersion { color: #555; }"));

    // The first line is the product title, the second the version. value() below yields an empty
    // string for a missing line, so a one-line title is harmless.
    const QStringList title = QString::fromStdString(Application::mainTitle()).split(u'\n');
    // While it shows, a screen reader names it like the program that is starting.
    setAccessibleName(title.join(u' '));
    setAccessibleDescription(tr("Fibre-optic temperature monitor, starting"));

    auto* icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
    icon->setFixedSize(104, 104);
    icon->setAlignment(Qt::AlignCenter);
    icon->setAccessibleName(tr("Termivox logo"));

    auto* name = new QLabel(title.value(0), this);
    name->setObjectName(QStringLiteral("splashTitle"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 2.6);
    big.setBold(true);
    name->setFont(big);

    auto* what = new QLabel(tr("Fibre-optic temperature monitor"), this);
    QFont mid = what->font();
    mid.setPointSizeF(mid.pointSizeF() * 1.25);
    what->setFont(mid);

    auto* version = new QLabel(title.value(1), this);
    version->setObjectName(QStringLiteral("splashVersion"));

    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(name);
    texts->addWidget(what);
    texts->addSpacing(10);
    texts->addWidget(version);
    texts->addStretch();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 24, 40, 24);
    row->setSpacing(24);
    row->addWidget(icon);
    row->addLayout(texts);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        close();
        // A hidden window stays among the application's windows, and a screen reader lists
        // it; its native window goes now (a later showFor() makes a new one).
        destroy();
        emit finished();
    });
}

void SplashPanel::showFor(std::chrono::milliseconds duration) {
    // The size must be final before rect() is centred: a 400 x 200 panel in a 1920 x 1040 area at
    // the origin lands at (760, 420).
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    show();
    raise();
    m_timer.start(duration);
}

}  // namespace tvx
