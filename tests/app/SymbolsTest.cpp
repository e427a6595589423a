#include "DesktopIcons.h"
#include "app/Appearance.h"
#include "app/Symbols.h"
#include "app/extras/TitleStrip.h"
#include "platform/TintedIcon.h"
#include "core/Settings.h"
#include "pane/PlaceIcons.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QToolButton>
#include <gtest/gtest.h>

// The bars' own symbol images live in the application's resources.
static void initSymbolResources()
{
    Q_INIT_RESOURCE(tarvelo);
}

namespace {

// The desktop's icon theme as the application sets it, and a way back to the
// light palette and the test run's theme afterwards.
struct ThemeAndPalette {
    DesktopIcons icons;
    ThemeAndPalette() { initSymbolResources(); }
    ~ThemeAndPalette()
    {
        Settings::set(QStringLiteral("Appearance"), QVariant());
        Appearance::apply();
    }
    // 1 light, 2 dark, as the "Appearance" setting stores them.
    static void use(int appearance)
    {
        Settings::set(QStringLiteral("Appearance"), appearance);
        Appearance::apply();
    }
};

struct Ink {
    int pixels = 0; // pixels more than half opaque
    double red = 0, green = 0, blue = 0;
    double luminance() const { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }
};

// The mean colour of a symbol's opaque pixels.
Ink ink(const QIcon& icon, QIcon::Mode mode = QIcon::Normal)
{
    const QImage image = icon.pixmap(QSize(16, 16), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
    Ink out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) <= 128)
                continue;
            ++out.pixels;
            out.red += qRed(p);
            out.green += qGreen(p);
            out.blue += qBlue(p);
        }
    if (out.pixels) {
        out.red /= out.pixels;
        out.green /= out.pixels;
        out.blue /= out.pixels;
    }
    return out;
}

::testing::AssertionResult near(const Ink& got, const QColor& want)
{
    const int tolerance = 14;
    if (got.pixels > 0 && std::abs(got.red - want.red()) <= tolerance && std::abs(got.green - want.green()) <= tolerance &&
        std::abs(got.blue - want.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got.pixels << " pixels of mean rgb(" << got.red << ", " << got.green << ", "
                                         << got.blue << "), expected " << want.name().toStdString();
}

QImage image(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// The one-colour symbols of the command bar: the theme's "-symbolic" icons and
// our own grey drawings. Each must be dark on the light palette, light on the
// dark one, and drawn in the palette's disabled and selected colours.
TEST(Symbols, OneColourSymbolsTakeThePalettesTextColour)
{
    ThemeAndPalette scope;
    ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("go-home"))) << "the Adwaita icon theme is missing";
    const char* tinted[] = {"sidebar.left",           "house",           "pencil", "equal", "checkmark.seal",
                            "circle.lefthalf.filled", "arrow.clockwise", "eye",    "moon"};
    std::vector<std::pair<std::string, QIcon>> icons;
    for (const char* symbol : tinted)
        icons.emplace_back(symbol, Symbols::icon(QString::fromLatin1(symbol)));
    // The same holds for the theme's one-colour icons elsewhere: the player's
    // buttons on the title strip and the navigation pane's applications.
    TitleStrip strip({}, {}, {});
    icons.emplace_back("strip previous", strip.prev()->icon());
    icons.emplace_back("strip play", strip.play()->icon());
    icons.emplace_back("strip next", strip.fwd()->icon());
    icons.emplace_back("applications place", PlaceIcons::symbol(QStringLiteral("square.grid.3x3")));
    for (int appearance : {1, 2}) {
        ThemeAndPalette::use(appearance);
        const QPalette palette = appearance == 2 ? Appearance::darkPalette() : Appearance::lightPalette();
        for (const auto& [name, icon] : icons) {
            SCOPED_TRACE(name + (appearance == 2 ? " dark" : " light"));
            const Ink normal = ink(icon);
            ASSERT_GT(normal.pixels, 8);
            if (appearance == 2)
                EXPECT_GT(normal.luminance(), 180);
            else
                EXPECT_LT(normal.luminance(), 70);
            EXPECT_TRUE(near(normal, palette.color(QPalette::Active, QPalette::ButtonText)));
            EXPECT_TRUE(near(ink(icon, QIcon::Active), palette.color(QPalette::Active, QPalette::ButtonText)));
            EXPECT_TRUE(near(ink(icon, QIcon::Disabled), palette.color(QPalette::Disabled, QPalette::ButtonText)));
            EXPECT_TRUE(near(ink(icon, QIcon::Selected), palette.color(QPalette::Active, QPalette::HighlightedText)));
        }
    }
}

// The sun of the light/dark switch keeps its own yellow-orange, and the theme's
// full-colour icons are drawn as the theme made them, on either palette.
TEST(Symbols, ColouredSymbolsKeepTheirColours)
{
    ThemeAndPalette scope;
    ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("go-home"))) << "the Adwaita icon theme is missing";
    for (int appearance : {1, 2}) {
        ThemeAndPalette::use(appearance);
        SCOPED_TRACE(appearance == 2 ? "dark" : "light");
        EXPECT_TRUE(near(ink(Symbols::icon(QStringLiteral("sun.max"))), QColor(0xc8, 0x88, 0x00)));
        for (const char* symbol : {"folder.badge.plus", "terminal", "folder"}) {
            const QString name = Symbols::themeName(QString::fromLatin1(symbol));
            const QImage theme = image(QIcon::fromTheme(name));
            ASSERT_FALSE(theme.isNull()) << symbol;
            EXPECT_EQ(image(Symbols::icon(QString::fromLatin1(symbol))), theme) << symbol;
        }
    }
}

// A tinted symbol drawn again after a palette switch shows the new colour, and
// the colour it drew before once the palette switches back.
TEST(Symbols, APaletteSwitchRecoloursAnIconAlreadyDrawn)
{
    ThemeAndPalette scope;
    const QIcon icon(new TintedIcon(QIcon(QStringLiteral(":/tarvelo/symbols/equal.svg"))));
    ThemeAndPalette::use(1);
    EXPECT_TRUE(near(ink(icon), Appearance::lightPalette().color(QPalette::ButtonText)));
    ThemeAndPalette::use(2);
    EXPECT_TRUE(near(ink(icon), Appearance::darkPalette().color(QPalette::ButtonText)));
    ThemeAndPalette::use(1);
    EXPECT_TRUE(near(ink(icon), Appearance::lightPalette().color(QPalette::ButtonText)));
}
