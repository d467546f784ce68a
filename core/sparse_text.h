// A text of a record that most records leave empty: an empty one costs one
// pointer and no heap block, a set one is a std::string of its own.  Reads
// like a const std::string (it converts to one and to std::string_view);
// changes go through assignment, clear(), += and pop_back().
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kv {

class SparseText {
public:
    SparseText() = default;
    explicit SparseText(std::string text) { Assign(std::move(text)); }
    SparseText(const SparseText& other) { Assign(std::string(other.str())); }
    SparseText(SparseText&&) noexcept = default;
    SparseText& operator=(const SparseText& other) {
        if (this != &other)
            Assign(std::string(other.str()));
        return *this;
    }
    SparseText& operator=(SparseText&&) noexcept = default;
    SparseText& operator=(std::string text) {
        Assign(std::move(text));
        return *this;
    }
    SparseText& operator=(const char* text) { return *this = std::string(text); }
    SparseText& operator=(std::string_view text) { return *this = std::string(text); }
    ~SparseText() = default;

    const std::string& str() const { return text_ ? *text_ : Empty(); }
    operator const std::string&() const { return str(); }
    operator std::string_view() const { return str(); }

    bool empty() const { return !text_; }
    size_t size() const { return str().size(); }
    size_t length() const { return str().size(); }
    const char* c_str() const { return str().c_str(); }
    const char* data() const { return str().data(); }
    char operator[](size_t i) const { return str()[i]; }
    char front() const { return str().front(); }
    char back() const { return str().back(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    std::string substr(size_t pos = 0, size_t count = std::string::npos) const {
        return str().substr(pos, count);
    }
    size_t find(std::string_view what, size_t pos = 0) const { return str().find(what, pos); }
    size_t find(char what, size_t pos = 0) const { return str().find(what, pos); }
    size_t rfind(char what, size_t pos = std::string::npos) const { return str().rfind(what, pos); }

    void clear() { text_.reset(); }
    SparseText& operator+=(std::string_view more) {
        if (!more.empty())
            Assign(str() + std::string(more));
        return *this;
    }
    SparseText& operator+=(char more) { return *this += std::string_view(&more, 1); }
    void pop_back() {
        if (text_)
            Assign(text_->substr(0, text_->size() - 1));
    }

    friend bool operator==(const SparseText& a, std::string_view b) {
        return std::string_view(a.str()) == b;
    }
    friend bool operator<(const SparseText& a, const SparseText& b) { return a.str() < b.str(); }
    friend std::string operator+(const SparseText& a, std::string_view b) {
        return a.str() + std::string(b);
    }
    friend std::string operator+(std::string_view a, const SparseText& b) {
        return std::string(a) + b.str();
    }

private:
    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }
    void Assign(std::string text) {
        if (text.empty())
            text_.reset();
        else if (text_)
            *text_ = std::move(text);
        else
            text_ = std::make_unique<std::string>(std::move(text));
    }

    std::unique_ptr<std::string> text_;
};

} // namespace kv
