/*
 * Gives every window of the program one look and supplies helpers for pictures.
 * ApplyApplicationStyle installs a proxy of the Fusion style, a fixed palette, a 12-pixel Tahoma
 * font with substitutes and a style sheet. Pictures registered with SetStandardPicture go into a
 * function-local map. The proxy style reads that map on each standard-icon request, so registering
 * before or after the style is applied both work. ApplyFormDecor turns per-widget dynamic
 * properties into fonts and drop shadows. RenderPicture and GreyedPicture build pixmaps that carry
 * the screen's device pixel ratio.
 */
#include "platform/gui/Skin.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWidget>

namespace platform {

namespace {

// Applied over the palette, so its rules for buttons, progress bars, tabs and group boxes override
// what Fusion would draw there. It is converted with fromLatin1, so it must stay within Latin-1.
const char* const styleSheet = R"(
QPushButton {
    border: 1px solid #9AA7B8;
    border-radius: 4px;
    padding: 2px 4px;
    background: #FFFFFF;
    color: #111827;
}
QPushButton:hover { background: #EAF2FC; border-color: #2E6FBA; }
QPushButton:pressed { background: #D4E4F7; }
QPushButton:default { border: 2px solid #2E6FBA; }
QPushButton:disabled { color: #9CA3AF; background: #F3F4F6; border-color: #D1D5DB; }
QDialogButtonBox QPushButton { min-width: 68px; min-height: 21px; }
QProgressBar {
    border: 1px solid #9AA7B8;
    border-radius: 4px;
    background: #FFFFFF;
    text-align: center;
    color: #111827;
}
QProgressBar::chunk { background: #3C9D5D; border-radius: 3px; }
QTabWidget::pane { border: 1px solid #B8C4D3; border-radius: 4px; top: -1px; background: #FFFFFF; }
QTabBar::tab {
    min-height: 22px; padding: 0 12px; margin-right: 2px;
    border: 1px solid #B8C4D3; border-bottom: none;
    border-top-left-radius: 4px; border-top-right-radius: 4px;
    background: #E6EDF6;
}
QTabBar::tab:selected { background: #FFFFFF; }
QGroupBox { border: 1px solid #B8C4D3; border-radius: 4px; margin-top: 8px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #2E6FBA; }
)";

// Shared by SetStandardPicture, which writes it, and ProgramStyle::standardIcon, which reads it.
// Registering the same pixmap twice keeps the later file name, since QMap::insert overwrites.
QMap<QStyle::StandardPixmap, QString>& StandardPictures()
{
    static QMap<QStyle::StandardPixmap, QString> pictures;
    return pictures;
}

// Fusion with our own pictures in place of the style's, and dialog buttons without icons.
class ProgramStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the Fusion style passed to it.
    ProgramStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Returning 0 strips the icons from QDialogButtonBox buttons; every other hint is answered
        // by Fusion.
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        // Looked up on every request, so a picture registered after the style was installed
        // applies to icons asked for afterwards. The QIcon is built from the file name each time.
        const auto found = StandardPictures().constFind(which);
        if (found != StandardPictures().constEnd())
            return QIcon(found.value());
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

QPalette ProgramPalette()
{
    QPalette p;
    const QColor window(0xF3, 0xF6, 0xFA);
    const QColor text(0x11, 0x18, 0x27);
    const QColor blue(0x2E, 0x6F, 0xBA);
    const QColor disabled(0x9C, 0xA3, 0xAF);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xF3, 0xF9));
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Highlight, blue);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, blue);
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, text);
    // Only the Disabled group gets the grey; the setColor calls above without a group set all
    // groups, so Active and Inactive keep the normal text colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

} // namespace

void ApplyApplicationStyle(QApplication& app)
{
    // Substitutions only take effect when the named face is not installed; for Tahoma, DejaVu Sans
    // Condensed is tried before DejaVu Sans.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans")});
    // The application takes ownership of the style object.
    app.setStyle(new ProgramStyle);
    app.setPalette(ProgramPalette());
    QFont font(QStringLiteral("Tahoma"));
    // A pixel size rather than a point size, so the text height does not follow the screen's
    // logical DPI.
    font.setPixelSize(12);
    app.setFont(font);
    // Set after the style, so the sheet's rules are drawn on top of ProgramStyle.
    app.setStyleSheet(QString::fromLatin1(styleSheet));
}

void SetStandardPicture(QStyle::StandardPixmap which, const QString& fileName)
{
    StandardPictures().insert(which, fileName);
}

void ApplyFormDecor(QWidget* root)
{
    if (!root)
        return;
    // root is added by hand because findChildren returns only descendants.
    QList<QWidget*> widgets{root};
    widgets += root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        const QVariant spec = w->property("pixelFont");
        if (spec.isValid()) {
            // Example: "Tahoma,11,bold" gives family Tahoma, 11 pixels, bold. Empty parts are
            // skipped, so "Tahoma,,11" still reads 11 as the size. Flags other than bold and
            // underline are ignored.
            const QStringList parts = spec.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
            QFont f = w->font();
            if (!parts.isEmpty())
                f.setFamily(parts[0].trimmed());
            if (parts.size() > 1)
                f.setPixelSize(parts[1].trimmed().toInt());
            for (qsizetype i = 2; i < parts.size(); ++i) {
                const QString flag = parts[i].trimmed();
                if (flag == QLatin1String("bold"))
                    f.setBold(true);
                else if (flag == QLatin1String("underline"))
                    f.setUnderline(true);
            }
            w->setFont(f);
        }
        // The graphicsEffect check keeps a repeated call from replacing an effect already on the
        // widget, since setGraphicsEffect would delete the old one.
        if (w->property("titleShadow").toBool() && !w->graphicsEffect()) {
            auto* shadow = new QGraphicsDropShadowEffect(w);
            shadow->setColor(QColor(0xC0, 0xC0, 0xC0));
            shadow->setOffset(1.5, 1.5);
            shadow->setBlurRadius(2.0);
            w->setGraphicsEffect(shadow);
        }
    }
}

QPixmap RenderPicture(const QString& fileName, QSize size)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // Example: size 16x16 at ratio 2 asks the reader for 32x32 device pixels; without a
    // QApplication the ratio is 1.
    QImageReader reader(fileName);
    // Vector pictures are drawn at the target size; others are scaled after reading.
    reader.setScaledSize(size * ratio);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Readers that ignore setScaledSize return the natural size, which is scaled here.
    // KeepAspectRatio can leave one side short: 64x32 asked into 32x32 gives 32x16.
    if (image.size() != size * ratio)
        image = image.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, the pixmap paints at size logical pixels.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap GreyedPicture(const QPixmap& source)
{
    if (source.isNull())
        return source;
    // ARGB32 makes each scan line a plain QRgb array that can be rewritten in place, keeping
    // alpha.
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            // Keeps 55 percent of the darkness, in integer arithmetic. Black (grey 0) gives 255 -
            // 140 = 115, grey 100 gives 255 - 85 = 170, and white stays 255.
            const int grey = 255 - (255 - qGray(px)) * 55 / 100;
            line[x] = qRgba(grey, grey, grey, qAlpha(px));
        }
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // The source's ratio is copied so the greyed pixmap draws at the same logical size.
    pixmap.setDevicePixelRatio(source.devicePixelRatio());
    return pixmap;
}

} // namespace platform
