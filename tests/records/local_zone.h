#pragma once

// Runs a test in a fixed local time zone, so local-time conversions are visible and repeatable.

#include <QByteArray>
#include <QtGlobal>

namespace ovra::test {

class LocalZone {
public:
    // A POSIX zone text, for instance "WAT-1" (UTC+1 all year).
    explicit LocalZone(const char* tz)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ")) {
        qputenv("TZ", tz);
    }
    ~LocalZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool m_had;
    QByteArray m_old;
};

} // namespace ovra::test
