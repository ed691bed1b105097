#pragma once

#include <clocale>
#include <string>

// Switches one category of the C library locale for the life of the object and
// puts the previous setting back, so no test leaves the process changed.
class ScopedCLocale {
public:
    ScopedCLocale(int category, const char* name) : m_category(category)
    {
        const char* previous = std::setlocale(category, nullptr);
        m_previous = previous ? previous : "C";
        m_active = std::setlocale(category, name) != nullptr;
    }
    ~ScopedCLocale() { std::setlocale(m_category, m_previous.c_str()); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

    // False when the locale is not installed; the old setting then still holds.
    bool active() const { return m_active; }

private:
    int m_category;
    std::string m_previous;
    bool m_active = false;
};
