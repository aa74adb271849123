// What both backends share: the local date built on their local time, and the rule that
// makes a message from the system's table fit to show.
#include <array>
#include <cctype>

#include "platform/platform.h"

namespace norvika {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_sentence_mark(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?';
}

// Whether `word` holds an insert placeholder: '%' and a digit from 1 to 9.
bool has_placeholder(std::string_view word) {
    for (std::size_t i = 0; i + 1 < word.size(); ++i) {
        if (word[i] != '%') continue;
        if (word[i + 1] == '%') {
            ++i;
            continue;
        }
        if (word[i + 1] >= '1' && word[i + 1] <= '9') return true;
    }
    return false;
}

// Words that only lead up to the insert after them ("Bad EXE format for %1.").
bool is_leading_word(std::string_view word) {
    static constexpr std::array<std::string_view, 10> kWords = {"for",  "of", "in",   "on", "to",
                                                                "from", "by", "with", "at", "as"};
    for (const auto w : kWords) {
        if (word.size() != w.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(word[i])) != w[i]) same = false;
        }
        if (same) return true;
    }
    return false;
}

std::string unescape_percent(std::string_view word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        out += word[i];
        if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace

std::string tidy_system_message(std::string_view message) {
    while (!message.empty() && is_space(message.back())) message.remove_suffix(1);
    if (message.find('%') == std::string_view::npos) return std::string(message);

    // Word by word: a word holding a placeholder goes, and so does a leading word right
    // before it.
    std::vector<std::string> words;
    std::size_t i = 0;
    bool dropped_first = false;
    while (i < message.size()) {
        while (i < message.size() && is_space(message[i])) ++i;
        const std::size_t start = i;
        while (i < message.size() && !is_space(message[i])) ++i;
        if (start == i) break;
        const std::string_view word = message.substr(start, i - start);
        if (!has_placeholder(word)) {
            words.push_back(unescape_percent(word));
            continue;
        }
        if (!words.empty() && is_leading_word(words.back())) words.pop_back();
        if (words.empty()) dropped_first = true;
        std::size_t marks = word.size();
        while (marks > 0 && is_sentence_mark(word[marks - 1])) --marks;
        // The marks ending it end the word before, unless that has marks of its own.
        if (marks < word.size()) {
            const std::string_view tail = word.substr(marks);
            if (words.empty()) {
                words.emplace_back(tail);
            } else if (!is_sentence_mark(words.back().back())) {
                words.back() += tail;
            }
        }
    }

    std::string out;
    for (const auto& w : words) {
        // Marks left with nothing before them to end are dropped.
        if (out.empty() && !w.empty() && is_sentence_mark(w.front())) {
            std::size_t k = 0;
            while (k < w.size() && is_sentence_mark(w[k])) ++k;
            if (k == w.size()) continue;
        }
        if (!out.empty()) out += ' ';
        out += w;
    }
    if (dropped_first && !out.empty()) {
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    }
    return out;
}

std::string local_today() {
    const std::tm tm = local_time(std::time(nullptr));
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return std::string(buf, n);
}

}  // namespace norvika
