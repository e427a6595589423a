#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <optional>
#include <utility>

// Process-wide state a test changes for one scope and gets back at its end, also
// when an ASSERT leaves the test early, so a failure stays in its own test.

// A variable (a static switch or a replaceable function) set for one scope.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& variable, T value) : variable_(variable), previous_(std::move(variable))
    {
        variable_ = std::move(value);
    }
    // Keeps the value it has now; the scope may change it freely.
    explicit ScopedValue(T& variable) : variable_(variable), previous_(variable) {}
    ~ScopedValue() { variable_ = std::move(previous_); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& variable_;
    T previous_;
};

template <class T, class V>
ScopedValue(T&, V) -> ScopedValue<T>;

// An environment variable set (or, with std::nullopt, removed) for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            previous_ = qgetenv(name);
        set(value);
    }
    ScopedEnv(const char* name, const QByteArray& value) : ScopedEnv(name, std::optional(value)) {}
    ScopedEnv(const char* name, const QString& value) : ScopedEnv(name, std::optional(value.toUtf8())) {}
    ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, std::optional(QByteArray::fromStdString(value))) {}
    ScopedEnv(const char* name, const char* value) : ScopedEnv(name, std::optional(QByteArray(value))) {}
    ~ScopedEnv() { set(previous_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }

    const char* name_;
    std::optional<QByteArray> previous_;
};
