#pragma once
// Whole-program runs for the end-to-end tests: a temporary directory per test with its own
// platform root (made with brevilo-admin, the way a user would), spool files written by
// spoolgen from JSON, and printconv started with an argv vector, never through a shell.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevilo_e2e {

std::filesystem::path program(const std::string& name);  // <build>/bin/<name>

struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A started program whose output goes to files in a directory.
struct Started {
    pid_t pid = -1;
    std::filesystem::path outPath;
    std::filesystem::path errPath;
};

class Sandbox {
  public:
    static constexpr const char* PRINTER = "KORVAL Brevilo";

    // Makes the directory, the platform root with the printer, and "ArchiveDirectory" pointing
    // into the sandbox; delivery mode ("Mail" = 0) unless mailMode.
    explicit Sandbox(bool mailMode = false);
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    ~Sandbox();

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path workDir() const { return dir_ / "archiv" / "ZOvorivi"; }
    std::filesystem::path tempDir() const { return dir_ / "tmp"; }

    RunResult run(const std::filesystem::path& program, const std::vector<std::string>& args);
    Started start(const std::filesystem::path& program, const std::vector<std::string>& args);
    static RunResult wait(const Started& started);

    // brevilo-admin with these arguments; fails the test on a non-zero exit.
    void admin(const std::vector<std::string>& args);
    void set_number(const std::string& name, int value);
    void set_text(const std::string& name, const std::string& value);

    // spoolgen: writes the job to a spool file named `name` in the sandbox.
    std::filesystem::path spool(const nlohmann::json& job, const std::string& name = "job.spl");
    // printconv on a spool file, the path passed as one argument.
    RunResult convert(const std::filesystem::path& spoolFile);

    // Files in the work directory, sorted by name.
    std::vector<std::string> work_files() const;

    // An environment entry "NAME=value" for the programs this sandbox runs.
    void add_environment(const std::string& entry) { extraEnvironment_.push_back(entry); }

  private:
    std::vector<std::string> environment() const;
    std::vector<std::string> extraEnvironment_;

    std::filesystem::path dir_;
    int runs_ = 0;
};

// The bytes of a file.
std::string read_file(const std::filesystem::path& path);
// qpdf --check passes.
bool qpdf_check(const std::filesystem::path& pdf, std::string* report = nullptr);
// qpdf --show-npages, or -1.
int pdf_page_count(const std::filesystem::path& pdf);

// Page 1 of a PDF as pdftoppm renders it at dpi, in RGB; empty when it could not.
struct PageImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // Whether the pixel is darker than middle grey (out of the image: no).
    bool dark(int x, int y) const;
};
PageImage render_page(const std::filesystem::path& pdf, const std::filesystem::path& dir, int dpi);

// A job in delivery mode that needs no dialog: recipient and subject given.
nlohmann::json simple_job(nlohmann::json records = nlohmann::json::array());
nlohmann::json page(nlohmann::json records = nlohmann::json::array());
nlohmann::json text_record(const std::string& text, int x = 100, int y = 100);

}  // namespace brevilo_e2e
