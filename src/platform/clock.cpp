#include "platform/clock.h"
#include "platform/host.h"

#include <ctime>

namespace revive::platform {

namespace {


// Parses exactly `n` decimal digits at p.
bool digits(const char* p, int n, int& out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    out = v;
    return true;
}

int month_days(int year, int month) {
    static const int len[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : len[month];
}

}  // namespace

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

clock_moment clock_now(host& e) {
    if (e.clock.frozen) return e.clock.frozen_moment;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (now == std::time_t(-1) || !localtime_r(&now, &tm) || tm.tm_year + 1900 < 1 ||
        tm.tm_year + 1900 > 9999)
        return {1980, 1, 1, 0, 0, 0};  // the earliest date DOS can hold
    // A leap second reads as the last second of its minute.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour,        tm.tm_min,     tm.tm_sec > 59 ? 59 : tm.tm_sec};
}

bool set_frozen_clock(host& e, const char* iso) {
    if (!iso) return false;
    // Every position is checked before the next is read, so a short text
    // stops at its terminator.
    static const char shape[] = "dddd-dd-ddTdd:dd:dd";
    for (int i = 0; shape[i]; ++i) {
        if (shape[i] == 'd' ? (iso[i] < '0' || iso[i] > '9') : iso[i] != shape[i]) return false;
    }
    if (iso[19] != '\0') return false;
    clock_moment m{};
    digits(iso, 4, m.year);
    digits(iso + 5, 2, m.month);
    digits(iso + 8, 2, m.day);
    digits(iso + 11, 2, m.hour);
    digits(iso + 14, 2, m.minute);
    digits(iso + 17, 2, m.second);
    if (m.year < 1 || m.month < 1 || m.month > 12 || m.day < 1 ||
        m.day > month_days(m.year, m.month) || m.hour > 23 || m.minute > 59 || m.second > 59)
        return false;
    e.clock.frozen_moment = m;
    e.clock.frozen = true;
    return true;
}


}  // namespace revive::platform
