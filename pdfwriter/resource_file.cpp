// The font resource file: which metrics file (category "FontAFM") or font program
// ("FontOutline") belongs to a font name. It is read once per handle, on the first lookup, from
// the file that the environment variable "PAPYRARESOURCE" names, else the handle's setting, else
// "papyra.upr" in the current directory.
//
// Layout: lines up to the first that starts with "." are skipped; then a line that starts with
// "/" sets the prefix of the paths that follow, and any other line names a category whose entries
// "key=value" follow, up to a line that starts with ".". "key==value" takes the value as it
// stands, without the prefix. "%" starts a comment, a line that ends with "\" is continued, and
// "\%" and "\=" are no comment and no split (the backslash stays in the text).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pdfwriter/pdf_internal.h"

using namespace pdfwriter;

namespace {

constexpr const char* DEFAULT_RESOURCE_FILE = "papyra.upr";
constexpr const char* RESOURCE_VARIABLE = "PAPYRARESOURCE";
constexpr const char* CATEGORIES[] = {"FontOutline", "FontAFM", "FontTT", "FontPFM"};
// Physical lines are read in pieces of at most this many bytes (with the terminating zero).
constexpr int PHYSICAL_LINE = 1024;
constexpr const char* TAG = "pdf_add_resource";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One physical line (or the next 1023 bytes of a longer one), false at the end of the file.
bool read_physical(std::FILE* file, std::string& line) {
    char buffer[PHYSICAL_LINE];
    if (std::fgets(buffer, sizeof buffer, file) == nullptr) return false;
    line.assign(buffer);
    return true;
}

// The comment cut off ("%" first or not after a backslash), then trailing blanks, tabs and line
// ends.
void clean(std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '%' && (i == 0 || line[i - 1] != '\\')) {
            line.resize(i);
            break;
        }
    }
    while (!line.empty() && std::strchr(" \t\r\n", line.back()) != nullptr)
        line.pop_back();
}

// The next non-empty logical line with its continuations joined; false at the end of the file.
bool read_logical(std::FILE* file, std::string& line) {
    for (;;) {
        if (!read_physical(file, line)) return false;
        clean(line);
        if (line.empty()) continue;
        while (!line.empty() && line.back() == '\\') {
            line.pop_back();
            std::string next;
            if (!read_physical(file, next)) break;
            clean(next);
            if (next.empty()) break;
            line += next;
        }
        return true;
    }
}

// The "=" that splits an entry: not the first character, not after a backslash.
std::size_t split_at(const std::string& line) {
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '=' && line[i - 1] != '\\') return i;
    }
    return std::string::npos;
}

void add_entry(PdfWriter* pdf, const char* category, const std::string& line,
               const std::string& prefix, bool havePrefix) {
    const std::size_t at = split_at(line);
    if (at == std::string::npos) return;
    const std::string key = line.substr(0, at);
    std::string value = line.substr(at + 1);
    if (!value.empty() && value[0] == '=') {
        value.erase(0, 1);
        pdf_add_resource(pdf, category, key.c_str(), value.c_str(), nullptr);
    } else {
        pdf_add_resource(pdf, category, key.c_str(), value.c_str(),
                         havePrefix ? prefix.c_str() : nullptr);
    }
}

char* copy_text(PdfWriter* pdf, const std::string& text) {
    char* copy = static_cast<char*>(pdf_allocate(pdf, text.size() + 1, TAG));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

namespace pdfwriter {

void pdf_add_resource(PdfWriter* pdf, const char* category, const char* key, const char* value,
                      const char* prefix) {
    bool known = false;
    for (const char* name : CATEGORIES)
        known = known || std::strcmp(name, category) == 0;
    if (!known) raise_fatal(pdf, PDF_VALUE_ERROR, "Unknown resource category");

    std::string path;
    if (prefix != nullptr) {
        // The prefix line without its "/" (and a "./" after it).
        std::string base = prefix[0] != '\0' ? prefix + 1 : prefix;
        if (base.rfind("./", 0) == 0) base.erase(0, 2);
        path = base.empty() ? std::string(value) : base + "/" + value;
    } else {
        path = value;
        if (path.rfind("./", 0) == 0) path.erase(0, 2);
    }

    // Each block is linked in as soon as it exists, so a throwing allocation leaves a list that
    // release_resources frees whole.
    ResourceCategory** place = &pdf->resources;
    while (*place != nullptr && std::strcmp((*place)->name, category) != 0)
        place = &(*place)->next;
    if (*place == nullptr) {
        auto* fresh =
            static_cast<ResourceCategory*>(pdf_callocate(pdf, sizeof(ResourceCategory), TAG));
        *place = fresh;
        fresh->name = copy_text(pdf, category);
    }
    ResourceEntry** entry = &(*place)->entries;
    while (*entry != nullptr)
        entry = &(*entry)->next;
    auto* fresh = static_cast<ResourceEntry*>(pdf_callocate(pdf, sizeof(ResourceEntry), TAG));
    *entry = fresh;
    fresh->key = copy_text(pdf, key);
    fresh->path = copy_text(pdf, path);
}

void pdf_read_resource_file(PdfWriter* pdf) {
    pdf->resourceFileRead = true;
    const char* name = std::getenv(RESOURCE_VARIABLE);
    if (name == nullptr) name = pdf->resourceFileName;
    if (name == nullptr) name = DEFAULT_RESOURCE_FILE;
    File file(std::fopen(name, "r"));
    if (!file) {
        warn(pdf, "Resource configuration file '%s' not found", name);
        return;
    }
    pdf_read_resource_stream(pdf, file.get());
}

void pdf_read_resource_stream(PdfWriter* pdf, std::FILE* file) {
    std::string line;
    do {
        if (!read_physical(file, line)) return;
    } while (line.empty() || line[0] != '.');

    std::string prefix;
    bool havePrefix = false;
    while (read_logical(file, line)) {
        if (line[0] == '/') {
            prefix = line;
            havePrefix = true;
            continue;
        }
        const std::string category = line;
        for (;;) {
            if (!read_logical(file, line)) return;
            if (line[0] == '.') break;
            add_entry(pdf, category.c_str(), line, prefix, havePrefix);
        }
    }
}

const char* pdf_find_resource(PdfWriter* pdf, const char* category, const char* key) {
    if (pdf->resources == nullptr && !pdf->resourceFileRead) pdf_read_resource_file(pdf);
    for (const ResourceCategory* c = pdf->resources; c != nullptr; c = c->next) {
        if (std::strcmp(c->name, category) != 0) continue;
        for (const ResourceEntry* e = c->entries; e != nullptr; e = e->next) {
            if (std::strcmp(e->key, key) == 0) return e->path;
        }
        return nullptr;
    }
    warn(pdf, "Resource category '%s' not found", category);
    return nullptr;
}

void release_resources(PdfWriter* pdf) {
    ResourceCategory* category = pdf->resources;
    while (category != nullptr) {
        ResourceEntry* entry = category->entries;
        while (entry != nullptr) {
            ResourceEntry* next = entry->next;
            if (entry->key != nullptr) pdf_release(pdf, entry->key);
            if (entry->path != nullptr) pdf_release(pdf, entry->path);
            pdf_release(pdf, entry);
            entry = next;
        }
        ResourceCategory* next = category->next;
        if (category->name != nullptr) pdf_release(pdf, category->name);
        pdf_release(pdf, category);
        category = next;
    }
    pdf->resources = nullptr;
    if (pdf->resourceFileName != nullptr) pdf_release(pdf, pdf->resourceFileName);
    pdf->resourceFileName = nullptr;
    pdf->resourceFileRead = false;
}

}  // namespace pdfwriter

void PDF_set_resource_file(PdfWriter* pdf, const char* fileName) {
    if (pdf->resourceFileName != nullptr) pdf_release(pdf, pdf->resourceFileName);
    pdf->resourceFileName = nullptr;
    if (fileName != nullptr) pdf->resourceFileName = pdf_strdup(pdf, fileName);
}
