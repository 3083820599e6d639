#pragma once
// The program's log. Debug lines (Trace, TraceF) are written only when KALVEN_TRACE is set
// ("1" or "stderr" means standard error, anything else is a file path the lines are appended
// to) or the engine runs with --verbose; warnings and errors (Warn, WarnF, LogError) always go
// to standard error as well. Each line carries its time, level and category (the source folder
// it comes from: "devices", "transport", ...); where standard error is the journal
// (JOURNAL_STREAM) each line starts with its syslog priority instead, which journald keeps.
// A fixed debug text in Chinese is followed by what it means in English.
#include <source_location>
#include <string>
#include <string_view>

namespace kalven {

enum class LogLevel { Debug, Warning, Error };

bool TraceEnabled();
void Trace(std::string_view line, std::source_location where = std::source_location::current());
void Warn(std::string_view line, std::source_location where = std::source_location::current());
void LogError(std::string_view line, std::source_location where = std::source_location::current());
void LogFormatted(LogLevel level, std::source_location where, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The category of a source file: the folder below the tree's top ("devices/ui/x.cpp" → "devices").
std::string LogCategoryOf(std::string_view file);
// The whole line as it is written, without its end of line (time left out when timeText is empty).
std::string FormatLogLine(LogLevel level, std::string_view category, std::string_view text, std::string_view timeText,
                          bool journal);
// What a fixed Chinese debug text means in English; empty for any other text.
std::string_view EnglishMeaningOf(std::string_view text);

// Tests redirect the channel without touching the environment; an empty path
// returns it to what KALVEN_TRACE says.
void SetTraceTarget(std::string_view pathOrStderr);

}  // namespace kalven

// Formatted lines, printf-checked; a macro so that the caller's place gives the category.
#define TraceF(...) ::kalven::LogFormatted(::kalven::LogLevel::Debug, std::source_location::current(), __VA_ARGS__)
#define WarnF(...) ::kalven::LogFormatted(::kalven::LogLevel::Warning, std::source_location::current(), __VA_ARGS__)
