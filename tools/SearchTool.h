#pragma once

#include "platform/CancelToken.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QPushButton;
class SearchQuery;
class SimpleTable;
class ToolLabel;

// The "Search" window: a query in the search language, a folder to search, and
// the results found by a background walk, shown in batches while it goes on. A
// double-click hands a result's path to the navigate callback.
class SearchTool : public QObject {
    Q_OBJECT
public:
    using Navigate = std::function<void(const std::string& path)>;

    // Opens a window searching `root` (not started until the user asks).
    // `hiddenShown` is read at each search: hidden items are walked only while
    // it answers true (the panes' own switch); without it they are.
    static void show(const std::string& root, Navigate navigate, std::function<bool()> hiddenShown = {});

    QLineEdit* query = nullptr;
    QLineEdit* root = nullptr;
    QPushButton* searchButton = nullptr;
    SimpleTable* list = nullptr;
    ToolLabel* status = nullptr;
    // The path of each result row, in row order.
    std::vector<std::string> results;
    // The current search's token; every run replaces it.
    CancelTokenPtr token;
    Navigate navigate;
    std::function<bool()> hiddenShown;

    // Stops the search under way and starts a new one from the two fields.
    void run();

    // The keyboard goes to the results, the first one selected when none is.
    void enterResults();

    // The status line: "Searching… " while the walk goes on, then the counts.
    static QString statusText(bool searching, int64_t found, int64_t scanned);

    SearchTool();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void begin(const CancelTokenPtr& runToken);
    void refused(const CancelTokenPtr& runToken);
    void flush(const CancelTokenPtr& runToken, std::vector<std::string> paths, std::vector<QStringList> rows,
               bool final, int64_t scanned);
    // Puts a batch of results in place among the rows, in path order.
    void mergeSorted(std::vector<std::string> paths, std::vector<QStringList> rows);
    static void walk(QPointer<SearchTool> self, const std::string& folder, const SearchQuery& query, bool hidden,
                     const CancelTokenPtr& runToken);

    std::string shownRoot_;  // the bytes of the path put in the folder field
    QTimer typingPause_;
    bool searching_ = false; // a walk's rows are arriving
    int64_t lastScanned_ = 0;
    // The fields as the last search was started; no query once the user edits it.
    std::optional<QString> ranQuery_;
    QString ranRoot_;
};
