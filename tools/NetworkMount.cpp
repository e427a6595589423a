// GIO's headers come first: Qt's "signals" keyword would break them.
#include <gio/gio.h>

#include "tools/NetworkMount.h"

#include "platform/DetachedWork.h"
#include "tools/NetworkLogin.h"

#include <future>

namespace NetworkMount {

namespace {

// Lives on the stack of the thread running start() and reaches the GIO callbacks as their data
// pointer. It stays valid because start() does not leave its loop before `finished` is set.
// `error` is owned here and freed by start().
struct Mounting {
    QString user, password;
    bool triedPassword = false;
    bool finished = false;
    GError* error = nullptr;
};

// Runs `fn` on the main thread and returns what it passes to its reply; the
// calling (mount) thread waits meanwhile, the main thread does not.
std::optional<Login> askOnMain(const QString& message, const Login& defaults, bool wantsDomain)
{
    // Shared because a promise cannot be copied, while the reply that captures it is stored in a
    // std::function, which needs copyable callables.
    auto promise = std::make_shared<std::promise<std::optional<Login>>>();
    std::future<std::optional<Login>> answer = promise->get_future();
    const bool asked = DetachedWork::postToMain([promise, message, defaults, wantsDomain] {
        const AskLogin& ask = askLogin ? askLogin : NetworkLogin::ask;
        ask(message, defaults, wantsDomain, [promise](std::optional<Login> login) {
            try {
                promise->set_value(std::move(login));
            } catch (const std::future_error&) {
                // answered twice: the first answer counts
            }
        });
    });
    // With no question posted nothing would ever fulfil the promise, so waiting on it would hang
    // this thread; the caller sees the same as a cancel.
    if (!asked)
        return std::nullopt;
    try {
        return answer.get();
    } catch (const std::future_error&) {
        // The application went before it asked: nobody answers.
        return std::nullopt;
    }
}

// Runs each time the server asks. With user "anna" and a password in the address, the first call
// answers with both and shows no dialog. If the server asks again, `triedPassword` is set, so the
// refused password is not sent in a loop: the dialog opens with "anna" filled in and the password
// empty.
void onAskPassword(GMountOperation* op, const char* message, const char* defaultUser, const char* defaultDomain,
                   GAskPasswordFlags flags, gpointer data)
{
    auto* state = static_cast<Mounting*>(data);
    if (!state->triedPassword && !state->password.isEmpty()) {
        state->triedPassword = true;
        if (!state->user.isEmpty())
            g_mount_operation_set_username(op, state->user.toUtf8().constData());
        g_mount_operation_set_password(op, state->password.toUtf8().constData());
        g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
        g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
        return;
    }
    state->triedPassword = true;
    Login defaults{state->user.isEmpty() ? QString::fromUtf8(defaultUser ? defaultUser : "") : state->user,
                   QString::fromUtf8(defaultDomain ? defaultDomain : ""), QString()};
    const std::optional<Login> login =
        askOnMain(QString::fromUtf8(message ? message : ""), defaults, flags & G_ASK_PASSWORD_NEED_DOMAIN);
    if (!login) {
        g_mount_operation_reply(op, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    // A user name GIO did not ask for is passed on only when one was typed, so an empty field does
    // not overwrite the name set earlier.
    if (flags & G_ASK_PASSWORD_NEED_USERNAME || !login->user.isEmpty())
        g_mount_operation_set_username(op, login->user.toUtf8().constData());
    if (flags & G_ASK_PASSWORD_NEED_DOMAIN)
        g_mount_operation_set_domain(op, login->domain.toUtf8().constData());
    g_mount_operation_set_password(op, login->password.toUtf8().constData());
    // Keeps GIO from storing the typed password in a keyring.
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

void onMounted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* state = static_cast<Mounting*>(data);
    // The returned boolean can be ignored: a failure also fills `error`, which start() reads after
    // its loop.
    g_file_mount_enclosing_volume_finish(G_FILE(source), result, &state->error);
    state->finished = true;
}

struct Unmounting {
    bool finished = false;
    GError* error = nullptr;
};

void onUnmounted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* state = static_cast<Unmounting*>(data);
    g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &state->error);
    state->finished = true;
}

// Runs `work` on a fresh thread with its own GLib main context, so the
// asynchronous GIO calls complete there and not in the main thread's loop. A
// server may never answer: the thread is one quitting never waits for.
template <class Work>
void onOwnContext(Work work)
{
    // GIO delivers an asynchronous result to the context that was the thread's default when the
    // call began. The push must therefore happen on this thread before `work` starts any call, and
    // `work` must iterate the context itself until its calls are done.
    DetachedWork::launch([work = std::move(work)]() mutable {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        work(context);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    });
}

} // namespace

void start(const QString& uri, const QString& user, const QString& password, std::function<void(const Result&)> done)
{
    onOwnContext([uri, user, password, done = std::move(done)](GMainContext* context) {
        Mounting state{user, password};
        GFile* file = g_file_new_for_uri(uri.toUtf8().constData());
        GMountOperation* op = g_mount_operation_new();
        if (!user.isEmpty())
            g_mount_operation_set_username(op, user.toUtf8().constData());
        g_signal_connect(op, "ask-password", G_CALLBACK(onAskPassword), &state);
        g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, op, nullptr, onMounted, &state);
        // TRUE makes each iteration sleep until there is something to dispatch, so the loop does
        // not spin. onMounted runs from inside it and ends it.
        while (!state.finished)
            g_main_context_iteration(context, TRUE);
        Result result;
        // A location that is already mounted counts as success, so its path is still looked up.
        // GIO's general failure has the code 0, which Result reserves for success, so it is
        // reported as -1.
        if (state.error && !g_error_matches(state.error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED))
            result.code = state.error->code == 0 ? -1 : state.error->code;
        g_clear_error(&state.error);
        // A mount without a local path yields null here: the code stays 0 and `path` empty, a case
        // the receiver of the result has to handle.
        if (result.code == 0)
            if (char* path = g_file_get_path(file)) {
                result.path = std::string(path);
                g_free(path);
            }
        // `op` holds a raw pointer to `state`, which dies with this function; disconnecting first
        // means a reference held elsewhere cannot call into it later.
        g_signal_handlers_disconnect_by_data(op, &state);
        g_object_unref(op);
        g_object_unref(file);
        DetachedWork::postToMain([done, result] { done(result); });
    });
}

void unmount(const QString& uri, std::function<void(int)> done)
{
    onOwnContext([uri, done = std::move(done)](GMainContext* context) {
        GFile* file = g_file_new_for_uri(uri.toUtf8().constData());
        GError* error = nullptr;
        int code = 0;
        // This lookup blocks, which is fine on this thread, and returns a reference that is
        // released below.
        if (GMount* mount = g_file_find_enclosing_mount(file, nullptr, &error)) {
            Unmounting state;
            g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, onUnmounted, &state);
            while (!state.finished)
                g_main_context_iteration(context, TRUE);
            if (state.error)
                code = state.error->code == 0 ? -1 : state.error->code;
            g_clear_error(&state.error);
            g_object_unref(mount);
        } else {
            // Finding no mount is a failure too: GIO's code is passed on, or -1 when there is none
            // or it is 0, so `done` never takes it for success.
            code = error && error->code ? error->code : -1;
        }
        g_clear_error(&error);
        g_object_unref(file);
        DetachedWork::postToMain([done, code] { done(code); });
    });
}

} // namespace NetworkMount
