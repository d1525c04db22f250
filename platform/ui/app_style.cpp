#include "platform/ui/app_style.h"

#include <QApplication>
#include <QIcon>
#include <QProxyStyle>
#include <QStyleOption>

#include <array>
#include <map>
#include <utility>

namespace {

// The icons a title bar shows: none of them depends on the option or the
// widget asked for, only on the reading direction.
constexpr std::array kTitleBarIcons{
    QStyle::SP_TitleBarMenuButton,   QStyle::SP_TitleBarMinButton,         QStyle::SP_TitleBarMaxButton,
    QStyle::SP_TitleBarCloseButton,  QStyle::SP_TitleBarNormalButton,      QStyle::SP_TitleBarShadeButton,
    QStyle::SP_TitleBarUnshadeButton, QStyle::SP_TitleBarContextHelpButton, QStyle::SP_DockWidgetCloseButton,
};

bool IsTitleBarIcon(QStyle::StandardPixmap which)
{
    for (QStyle::StandardPixmap p : kTitleBarIcons)
        if (p == which)
            return true;
    return false;
}

class ApplicationStyle : public QProxyStyle {
public:
    explicit ApplicationStyle(const QString& key) : QProxyStyle(key) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        if (!IsTitleBarIcon(which))
            return QProxyStyle::standardIcon(which, option, widget);
        const bool rightToLeft = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
        const auto key = std::make_pair(static_cast<int>(which), rightToLeft);
        auto it = icons_.find(key);
        if (it == icons_.end())
            it = icons_.emplace(key, QProxyStyle::standardIcon(which, option, widget)).first;
        return it->second;
    }

private:
    // Shared with every widget that shows one, so that each image is also
    // read from its file only once.
    mutable std::map<std::pair<int, bool>, QIcon> icons_;
};

}  // namespace

namespace ui {

void InstallApplicationStyle()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<ApplicationStyle*>(current))
        return;
    QApplication::setStyle(new ApplicationStyle(current->name()));
}

}  // namespace ui
