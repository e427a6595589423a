// The stored network places: every element the reader cannot use as a place
// outlives the saving of the others, as it stood and where it stood.
#include "core/Settings.h"
#include "support/ScopedSettings.h"
#include "support/TempDir.h"
#include "support/TestLanguage.h"
#include "tools/NetworkTool.h"
#include "tools/NetworkWindow.h"
#include "tools/SimpleTable.h"
#include "tools/ToolWindow.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

using NetworkTool::Place;

namespace {

// Qt's own writing of one JSON value: the same text, number or structure gives
// the same bytes, and a number that changed by one unit does not.
QByteArray jsonText(const QJsonValue& value) { return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact); }

QJsonArray jsonArray(const QByteArray& elements)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson("[" + elements + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << elements.constData();
    return document.array();
}

QStringList namesOf(const std::vector<Place>& places)
{
    QStringList out;
    for (const Place& place : places)
        out << place.name;
    return out;
}

class NetworkPlacesStore : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (ToolWindow* w : ToolWindow::open())
            w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A settings file whose "NetPlaces" holds `value` (JSON text), as an editor
    // or another program may have left it, and the store opened on it.
    void storeFile(const QByteArray& value)
    {
        store.reset();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_GT(file.write(R"({"Panes": 2, "NetPlaces": )" + value + "}\n"), 0);
        file.close();
        store.emplace(path);
    }

    // "NetPlaces" as the file holds it once every change is written.
    QJsonValue savedValue()
    {
        Settings::sync();
        Settings::waitUntilWritten();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(object.value(QStringLiteral("Panes")).toInteger(), 2); // the rest of the file is left alone
        return object.value(QStringLiteral("NetPlaces"));
    }

    // Each element of the file's list against the expected one, as Qt writes them.
    void expectSaved(const QJsonArray& want)
    {
        const QJsonValue saved = savedValue();
        ASSERT_TRUE(saved.isArray()) << jsonText(saved).constData();
        const QJsonArray list = saved.toArray();
        ASSERT_EQ(list.size(), want.size()) << jsonText(saved).constData();
        for (qsizetype i = 0; i < want.size(); ++i)
            EXPECT_EQ(jsonText(list[i]), jsonText(want[i])) << "element " << i;
    }

    static QPushButton* button(NetworkWindow* tool, const QString& title)
    {
        for (QPushButton* b : tool->win->findChildren<QPushButton*>())
            if (b->text() == title)
                return b;
        return nullptr;
    }

    ScratchDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvelo.json"));
    std::optional<ScopedStore> store;
};

} // namespace

TEST_F(NetworkPlacesStore, ElementsThatAreNotPlacesOutliveTheSaveOfAnotherPlace)
{
    const char* const kinds[] = {
        R"("no tab")",
        R"("two\ttabs\there")",
        R"("")",
        R"(" \tsmb://a/b\t")",
        R"(42)",
        R"(-7)",
        R"(1.5)",
        R"(0.1)",
        R"(9007199254740993)",
        R"(-9223372036854775808)",
        R"(12345678901234567890)",
        R"(1e300)",
        R"(null)",
        R"(true)",
        R"({"name": "NAS", "url": "smb://nas/share", "port": 9007199254740993})",
        R"(["Home\tsmb://h/s", 1, null, {"k": [2.5, {}]}])",
        R"({})",
        R"([])",
    };
    const QByteArray good = R"("Good\tsmb://good/share")";
    const QByteArray last = R"("Last\tssh://me@last:2222")";
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        storeFile("[" + good + ", " + kind + ", " + last + "]");
        const QVariant held = Settings::value(QStringLiteral("NetPlaces")).toList().value(1);

        // The good places are listed and can be connected; the other is not listed.
        const std::vector<Place> listed = NetworkTool::places();
        EXPECT_EQ(listed, (std::vector<Place>{{"Good", "smb://good/share"}, {"Last", "ssh://me@last:2222"}}));
        for (const Place& place : listed)
            EXPECT_TRUE(NetworkTool::connectable(place)) << place.url.toStdString();

        std::vector<Place> saved = listed;
        saved.push_back({QStringLiteral("New"), QStringLiteral("smb://new/share")});
        NetworkTool::setPlaces(saved);

        expectSaved(jsonArray(good + ", " + kind + ", " + last + R"(, "New\tsmb://new/share")"));
        const QVariantList now = Settings::value(QStringLiteral("NetPlaces")).toList();
        EXPECT_EQ(now.size(), 4);
        EXPECT_EQ(now.value(1).typeId(), held.typeId());
        EXPECT_EQ(now.value(1), held);
    }
}

// A "NetPlaces" that is not a list is read as a list holding it alone: a place
// is listed, anything else is kept as the first element; a null holds nothing.
// Elements stay after the place they followed, or after the nearest earlier one
// kept when that place goes.
TEST_F(NetworkPlacesStore, ElementsKeepTheirPlaceAmongThePlaces)
{
    const std::function<void(std::vector<Place>&)> addNew = [](std::vector<Place>& places) {
        places.push_back({QStringLiteral("New"), QStringLiteral("smb://new/share")});
    };
    const auto remove = [](const char* name) {
        return std::function<void(std::vector<Place>&)>([name](std::vector<Place>& places) {
            std::erase_if(places, [&](const Place& p) { return p.name == QLatin1String(name); });
        });
    };
    const struct {
        QByteArray stored;
        QStringList listed;
        std::function<void(std::vector<Place>&)> change;
        QByteArray saved; // the elements of the list written
    } cases[] = {
        {R"("NAS\tsmb://nas/share")", {"NAS"}, addNew, R"("NAS\tsmb://nas/share", "New\tsmb://new/share")"},
        {R"(5)", {}, addNew, R"(5, "New\tsmb://new/share")"},
        {R"("no tab")", {}, addNew, R"("no tab", "New\tsmb://new/share")"},
        {R"({"a": [1, null]})", {}, addNew, R"({"a": [1, null]}, "New\tsmb://new/share")"},
        {R"(null)", {}, addNew, R"("New\tsmb://new/share")"},
        {R"([1, "A\tsmb://a/s", 2, "B\tsmb://b/s", 3])", {"A", "B"}, addNew,
         R"(1, "A\tsmb://a/s", 2, "B\tsmb://b/s", 3, "New\tsmb://new/share")"},
        {R"([1, "A\tsmb://a/s", 2, "B\tsmb://b/s", 3])", {"A", "B"}, remove("A"), R"(1, 2, "B\tsmb://b/s", 3)"},
        {R"([1, "A\tsmb://a/s", 2, "B\tsmb://b/s", 3])", {"A", "B"}, remove("B"), R"(1, "A\tsmb://a/s", 2, 3)"},
        {R"(["A\tsmb://a/s", 2, "B\tsmb://b/s", 3, "C\tsmb://c/s", 4])", {"A", "B", "C"}, remove("B"),
         R"("A\tsmb://a/s", 2, 3, "C\tsmb://c/s", 4)"},
        // Two equal places cannot be told apart: the one left is the first.
        {R"(["A\tsmb://a/s", "x", "A\tsmb://a/s", "y"])", {"A", "A"},
         [](std::vector<Place>& places) { places.pop_back(); }, R"("A\tsmb://a/s", "x", "y")"},
        {R"(["A\tsmb://a/s", "x", "B\tsmb://b/s"])", {"A", "B"},
         [](std::vector<Place>& places) { places.clear(); }, R"("x")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.constData());
        storeFile(c.stored);
        std::vector<Place> places = NetworkTool::places();
        EXPECT_EQ(namesOf(places), c.listed);
        c.change(places);
        NetworkTool::setPlaces(places);
        expectSaved(jsonArray(c.saved));
    }
}

// As a user meets them: the window lists the places only, and its Remove and
// Save keep the rest of the list as it stood.
TEST_F(NetworkPlacesStore, TheWindowListsPlacesOnlyAndItsSaveAndRemoveKeepTheRest)
{
    ScopedLanguage english(true);
    storeFile(R"([7, "A\tsmb://a/s", "no tab", "B\tsmb://b/s", {"k": null}])");
    NetworkWindow* tool = NetworkWindow::show({});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tool->win));
    EXPECT_EQ(tool->list->rows(), (std::vector<QStringList>{{"A", "smb://a/s"}, {"B", "smb://b/s"}}));

    QTableView* view = tool->list->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
    QPushButton* remove = button(tool, QStringLiteral("Remove"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(tool->list->rows(), (std::vector<QStringList>{{"B", "smb://b/s"}}));
    expectSaved(jsonArray(R"(7, "no tab", "B\tsmb://b/s", {"k": null})"));

    tool->url->setText(QStringLiteral("smb://c/s"));
    QPushButton* save = button(tool, QStringLiteral("Save"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(tool->list->rows(), (std::vector<QStringList>{{"B", "smb://b/s"}, {"smb://c/s", "smb://c/s"}}));
    expectSaved(jsonArray(R"(7, "no tab", "B\tsmb://b/s", {"k": null}, "smb://c/s\tsmb://c/s")"));
}
