#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Work that may never end, such as a status read on a mount whose server has
// stopped answering: the thread blocks in the kernel and nothing can cancel it.
// Each piece of work gets a thread of its own that nobody joins, so quitting
// never waits for it and a pool's threads are never used up by it. Its answer
// reaches the main thread while `owner` lives and the application object has
// not begun to go. Such a thread may come back at any time, also while the
// program ends: exitProcess() keeps the static objects it reads alive then.
namespace DetachedWork {

// Runs `fn` on the main thread later unless the application object is going or
// gone; true when it was handed over. Callable from any thread.
bool postToMain(std::function<void()> fn);
// Starts `body` on a thread of its own, detached.
void launch(std::function<void()> body);

// Ends the process with `code`, as returning from main() does, once the
// application object is gone. While work started by launch() still runs, the
// static objects it may read are not destroyed under it: the process then
// ends at once, its standard streams flushed.
[[noreturn]] void exitProcess(int code);

// Threads started by launch() that have not ended yet.
int running();
// Waits up to `ms` for every such thread to end, turning the main event loop
// meanwhile when called there (tests, before they change what the work reads).
bool waitForIdle(int ms);

// Runs `work` on its own thread, then `done` with its result on the main thread
// while `owner` still exists.
template <class Work, class Done>
void run(QObject* owner, Work work, Done done)
{
    launch([weak = QPointer<QObject>(owner), work = std::move(work), done = std::move(done)]() mutable {
        using Value = std::invoke_result_t<Work&>;
        auto result = std::make_shared<std::decay_t<Value>>(work());
        auto deliver = std::make_shared<std::function<void()>>([weak, result, done = std::move(done)]() mutable {
            if (weak)
                done(std::move(*result));
        });
        postToMain([deliver] { (*deliver)(); });
    });
}

} // namespace DetachedWork
