/*
 * Runs the real programs in a throwaway directory and collects what they leave, so that tests can
 * judge exit status, output and files. A job starts as JSON built by the record helpers; Sandbox
 * writes it to disk, has spoolgen turn it into a spool file and hands that to printconv. Sandbox
 * processes are started with stdout and stderr going to files, which are read only after the
 * process has been waited for. For the finished PDFs, qpdf checks structure and page count, and
 * pdftoppm supplies pixels.
 */
#include "e2e_support.h"
#include "tests/support/process.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include <gtest/gtest.h>

namespace brevilo_e2e {

std::filesystem::path program(const std::string& name) {
    return std::filesystem::path(BREVILO_BINARY_DIR) / "bin" / name;
}

// Binary mode keeps bytes such as 0xF5 and CR LF as they are. A file that cannot be opened reads
// as an empty string, so a caller who must tell missing from empty has to check for existence.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

Started spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::filesystem::path& outPath,
              const std::filesystem::path& errPath) {
    // The program's own path goes first as argv[0]; the arguments follow it.
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::ProgramLaunch launch;
    launch.argv = argv;
    launch.environment = env;
    launch.stdoutPath = outPath;
    launch.stderrPath = errPath;
    const pid_t pid = test_support::start_process(launch);
    return Started{pid, outPath, errPath};
}

}  // namespace

// The order matters: the directories must exist before the first admin() call, whose output goes
// to logs and whose TMPDIR is tempDir(). The printer is added before the settings that name it.
Sandbox::Sandbox(bool mailMode) {
    std::string pattern = (std::filesystem::temp_directory_path() / "brevilo-e2e-XXXXXX");
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the real directory
    // name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return;
    }
    dir_ = pattern;
    std::filesystem::create_directories(tempDir());
    std::filesystem::create_directories(dir_ / "logs");
    admin({"printer", "add", PRINTER});
    set_text("ArchiveDirectory", (dir_ / "archiv").string());
    // Mail mode is what applies when this setting is left alone; the other tests have to switch it
    // off.
    if (!mailMode) set_number("Mail", 0);
}

Sandbox::~Sandbox() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> Sandbox::environment() const {
    // The resource file of the PDF writer is the test's to give, never the caller's.
    std::vector<std::string> env =
        test_support::environment_without({"BREVILO_ROOT", "TMPDIR", "PAPYRARESOURCE"});
    // Added after the filtering, so a test can still supply a variable that was removed from the
    // caller's environment.
    env.insert(env.end(), extraEnvironment_.begin(), extraEnvironment_.end());
    env.push_back("BREVILO_ROOT=" + (dir_ / "root").string());
    env.push_back("TMPDIR=" + tempDir().string());
    return env;
}

Started Sandbox::start(const std::filesystem::path& program, const std::vector<std::string>& args) {
    // The counter gives each start its own pair of log files, out0 and err0 for the first, so
    // processes running at the same time do not overwrite each other's output.
    const int n = runs_++;
    const auto logs = dir_ / "logs";
    return spawn(program, args, environment(), logs / ("out" + std::to_string(n)),
                 logs / ("err" + std::to_string(n)));
}

// A process that was never started or could not be waited for yields an untouched RunResult. One
// ended by a signal gets status -1, which cannot be confused with printconv's exit status 1. Call
// it once per process, since waiting reaps the child.
RunResult Sandbox::wait(const Started& started) {
    RunResult result;
    if (started.pid < 0) return result;
    const test_support::ProcessEnd end = test_support::wait_process(started.pid);
    if (!end.waited) return result;
    result.status = end.exited ? end.exitStatus : -1;
    result.out = read_file(started.outPath);
    result.err = read_file(started.errPath);
    return result;
}

RunResult Sandbox::run(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return wait(start(program, args));
}

void Sandbox::admin(const std::vector<std::string>& args) {
    RunResult result = run(program("brevilo-admin"), args);
    // ASSERT leaves only this function; the test is marked as failed but carries on with its next
    // statement.
    ASSERT_EQ(result.status, 0) << result.err;
}

void Sandbox::set_number(const std::string& name, int value) {
    admin({"setting", "set", PRINTER, name, "--number", std::to_string(value)});
}

void Sandbox::set_text(const std::string& name, const std::string& value) {
    admin({"setting", "set", PRINTER, name, "--text", value});
}

std::filesystem::path Sandbox::spool(const nlohmann::json& job, const std::string& name) {
    const auto jsonPath = dir_ / (name + ".json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before spoolgen reads it.
    std::ofstream(jsonPath) << job.dump(1);
    const auto spoolPath = dir_ / name;
    RunResult result = run(program("spoolgen"), {jsonPath.string(), spoolPath.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return spoolPath;
}

RunResult Sandbox::convert(const std::filesystem::path& spoolFile) {
    return run(program("printconv"), {spoolFile.string()});
}

std::vector<std::string> Sandbox::work_files() const {
    std::vector<std::string> names;
    // With the error code, a work directory that does not exist gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(workDir(), error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare against literal lists.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Runs qpdf with its output in a scratch file of the system's temporary directory, so the
// directory under test sees nothing of it.
RunResult run_qpdf(const std::vector<std::string>& args) {
    // The process id separates test programs running in parallel, and the counter separates calls
    // within one of them.
    static int calls = 0;
    const auto scratch =
        std::filesystem::temp_directory_path() /
        ("brevilo-qpdf-" + std::to_string(::getpid()) + "-" + std::to_string(calls++));
    Started started = spawn("/usr/bin/qpdf", args, {"PATH=/usr/bin:/bin"},
                            scratch.string() + ".out", scratch.string() + ".err");
    RunResult result = Sandbox::wait(started);
    std::error_code ignored;
    std::filesystem::remove(started.outPath, ignored);
    std::filesystem::remove(started.errPath, ignored);
    return result;
}

}  // namespace

bool qpdf_check(const std::filesystem::path& pdf, std::string* report) {
    RunResult result = run_qpdf({"--check", pdf.string()});
    if (report) *report = result.out + result.err;
    // qpdf also exits with a nonzero status for mere warnings, so those fail the check too.
    return result.status == 0;
}

int pdf_page_count(const std::filesystem::path& pdf) {
    RunResult result = run_qpdf({"--show-npages", pdf.string()});
    if (result.status != 0) return -1;
    return std::atoi(result.out.c_str());
}

nlohmann::json simple_job(nlohmann::json records) {
    nlohmann::json all = nlohmann::json::array();
    // The job fields must stay the first record, because tests replace them through
    // job["records"][0]["items"].
    all.push_back({{"type", "jobFields"}, {"items", {"aakunde@example.com", "edIhre Rechnung"}}});
    for (auto& r : records)
        all.push_back(r);
    return {{"documentName", "Rechnung 4711"}, {"records", all}};
}

nlohmann::json page(nlohmann::json records) {
    return {{"type", "page"}, {"records", records}};
}

nlohmann::json text_record(const std::string& text, int x, int y) {
    return {{"type", "text"}, {"x", x}, {"y", y}, {"text", text}};
}

// A pixel is dark when its channels average below 128: 127 + 128 + 128 = 383 is dark, 384 is not.
// Positions outside the image count as not dark. In a 100 pixel wide image, x = 2 and y = 1 start
// at byte (100 + 2) * 3 = 306.
bool PageImage::dark(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return rgb[i] + rgb[i + 1] + rgb[i + 2] < 3 * 128;
}

PageImage render_page(const std::filesystem::path& pdf, const std::filesystem::path& dir, int dpi) {
    const auto prefix = dir / "page-render";
    test_support::ProgramLaunch launch;
    // Renders the first page only; -singlefile leaves the page number out of the name, so the
    // result is exactly the prefix plus ".ppm".
    launch.argv = {"pdftoppm", "-r", std::to_string(dpi), "-f",         "1",
                 "-l",       "1",  "-singlefile",       pdf.string(), prefix.string()};
    // pdftoppm is given by bare name and has to be found through PATH.
    launch.searchPath = true;
    if (test_support::run_process(launch) != 0) return {};
    PageImage image;
    std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> image.width >> image.height >> maxValue) || magic != "P6") return {};
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general could swallow pixel bytes that happen to look like blanks.
    in.get();
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
    // A short read sets the fail state, so a truncated image is returned as an empty one.
    if (!in) return {};
    return image;
}

}  // namespace brevilo_e2e
