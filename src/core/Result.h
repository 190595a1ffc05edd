#pragma once

#include <QString>
#include <optional>
#include <utility>

namespace kobarin {

// An expected failure travels as a value: either the result or a message for the user.
template <typename T>
class Result final {
public:
    static Result ok(T value) { return Result(std::move(value), QString()); }
    static Result fail(QString message) { return Result(std::nullopt, std::move(message)); }

    bool isOk() const { return m_value.has_value(); }
    explicit operator bool() const { return isOk(); }
    const T& value() const { return *m_value; }
    T& value() { return *m_value; }
    const QString& error() const { return m_error; }

private:
    Result(std::optional<T> value, QString error)
        : m_value(std::move(value)), m_error(std::move(error)) {}

    std::optional<T> m_value;
    QString m_error;
};

struct Done final {};
using Status = Result<Done>;

inline Status okStatus() {
    return Status::ok(Done{});
}

}  // namespace kobarin
