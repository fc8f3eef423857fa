// Shapes end to end: a spooled page of rectangles, ellipses, a wide dashed line, polygons of both
// fill rules, a clipped shape and a masked group, converted by printconv and rendered by pdftoppm;
// and a raster job whose page metafiles are read back before delivery removes them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "e2e_support.h"
#include "platform/emf/emf_reader.h"
#include "platform/registry/registry.h"
#include "printconv/intake/job_driver.h"
#include "printconv/spool/spool_header.h"
#include "tests/support/process.h"

namespace brevilo_e2e {
namespace {

using nlohmann::json;

constexpr int RENDER_DPI = 60;  // one rendered pixel per 10 device pixels at 600 dpi

json shape(const std::string& style, json points) {
    return {{"type", "graphics"}, {"style", style}, {"points", std::move(points)}};
}

// A pentagram around (cx, cy): its centre is inside under the winding rule only.
json star(int cx, int cy, int r) {
    json points = json::array();
    for (int k = 0; k < 5; ++k) {
        const double angle = (-90.0 + 144.0 * k) * M_PI / 180.0;
        points.push_back({cx + static_cast<int>(std::lround(r * std::cos(angle))),
                          cy + static_cast<int>(std::lround(r * std::sin(angle)))});
    }
    return points;
}

json vector_page() {
    json records = json::array();
    json box = shape("rectangle", {{300, 300}, {1300, 1300}});
    box["pen"] = {{"colour", "#000000"}};
    box["brush"] = {{"colour", "#FF0000"}};
    records.push_back(box);

    json ellipse = shape("ellipse", {{1600, 300}, {2600, 1300}});
    ellipse["brush"] = {{"colour", "#0000FF"}};
    records.push_back(ellipse);

    // A dashed style on a pen 40 pixels wide: drawn solid, as on the page images.
    json dashed = shape("polyline", {{300, 1600}, {4000, 1600}});
    dashed["pen"] = {{"colour", "#000000"}, {"style", 1}, {"widthX", 40}};
    records.push_back(dashed);

    json winding = shape("windpolygon", star(1000, 2500, 600));
    winding["brush"] = {{"colour", "#00FF00"}};
    records.push_back(winding);
    json evenOdd = shape("altpolygon", star(3000, 2500, 600));
    evenOdd["brush"] = {{"colour", "#00FF00"}};
    records.push_back(evenOdd);

    // A wide rectangle clipped to its left part.
    json clipped = shape("rectangle", {{300, 3500}, {4000, 4500}});
    clipped["brush"] = {{"colour", "#FF00FF"}};
    clipped["clip"] = {300, 3500, 1300, 4500};
    records.push_back(clipped);

    // XOR pattern, black mask triangle, the same XOR pattern: the pattern inside the triangle.
    json pattern = shape("rectangle", {{2000, 5000}, {4000, 6000}});
    pattern["brush"] = {{"colour", "#FFFF00"}};
    pattern["drawMode"] = {{"rop2", 7}};
    json mask = shape("windpolygon", {{2000, 5000}, {4000, 5000}, {2000, 6000}});
    mask["brush"] = {{"colour", "#000000"}};
    records.push_back(pattern);
    records.push_back(mask);
    records.push_back(pattern);
    return page(records);
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// pdftoppm's PPM of page 1, or an empty image.
Image render(const std::filesystem::path& pdf, const std::filesystem::path& dir) {
    const auto prefix = dir / "render";
    test_support::ProgramLaunch launch;
    launch.argv = {"pdftoppm", "-r", std::to_string(RENDER_DPI), "-f", "1", "-l", "1"};
    launch.argv.insert(launch.argv.end(), {"-singlefile", pdf.string(), prefix.string()});
    launch.searchPath = true;
    test_support::run_process(launch);
    Image image;
    std::ifstream in(prefix.string() + ".ppm", std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> image.width >> image.height >> maxValue) || magic != "P6") return {};
    in.get();
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
    return image;
}

TEST(VectorPage, ShapesRenderWhereTheyBelong) {
    Sandbox box;
    const RunResult result = box.convert(box.spool(simple_job({vector_page()})));
    ASSERT_EQ(result.status, 1) << result.err;
    const auto pdf = box.workDir() / "qx000000.pdf";
    std::string report;
    ASSERT_TRUE(qpdf_check(pdf, &report)) << report;

    const Image image = render(pdf, box.dir());
    ASSERT_EQ(image.width, 496);
    ASSERT_EQ(image.height, 702);
    using Rgb = std::array<int, 3>;
    const Rgb white{255, 255, 255}, black{0, 0, 0}, red{255, 0, 0}, blue{0, 0, 255},
        green{0, 255, 0}, magenta{255, 0, 255}, yellow{255, 255, 0};
    struct Probe {
        const char* what;
        int x, y;  // device pixels / 10
        Rgb colour;
    };
    const Probe probes[] = {
        {"rectangle inside", 80, 80, red},
        {"rectangle outline", 30, 80, black},
        {"ellipse centre", 210, 80, blue},
        {"ellipse box corner outside the ellipse", 164, 34, white},
        {"wide dashed pen", 36, 160, black},
        {"wide dashed pen, solid where a dash would leave a gap", 45, 160, black},
        {"winding star centre", 100, 250, green},
        {"winding star tip", 100, 205, green},
        {"even-odd star centre", 300, 250, white},
        {"even-odd star tip", 300, 205, green},
        {"clipped rectangle, inside the clip", 80, 400, magenta},
        {"clipped rectangle, outside the clip", 250, 400, white},
        {"masked pattern inside the mask", 230, 520, yellow},
        {"masked pattern outside the mask", 380, 590, white},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_EQ(image.at(p.x, p.y), p.colour);
    }
}

// Figures the page metafile draws in full, and colours after a masked group: an open polygon
// outline gets its closing edge, an arc whose ends lie on one radial is the whole ellipse, and a
// fill in the masked pattern's colour after the group is painted in that colour, not in the
// colour the group's restore brought back.
TEST(VectorPage, FiguresAndColoursAsThePageMetafileHasThem) {
    json records = json::array();
    json pen = {{"colour", "#000000"}, {"widthX", 40}};
    json hollow = {{"style", 1}};
    for (const char* style : {"windpolygon", "altpolygon"}) {
        const int left = std::string(style) == "windpolygon" ? 300 : 1800;
        json triangle = shape(style, {{left, 300}, {left + 1000, 300}, {left + 500, 1300}});
        triangle["pen"] = pen;
        triangle["brush"] = hollow;
        records.push_back(triangle);
    }
    // Start on the right-hand radial, end farther out on the same radial.
    json arc = shape("arc", {{300, 1800}, {1300, 2800}, {1300, 2300}, {1800, 2300}, {0, 0}});
    arc["pen"] = pen;
    records.push_back(arc);
    json pie = shape("pie", {{1800, 1800}, {2800, 2800}, {2800, 2300}, {2800, 2300}, {0, 0}});
    pie["pen"] = pen;
    pie["brush"] = {{"colour", "#0000FF"}};
    records.push_back(pie);

    json pattern = shape("rectangle", {{300, 3500}, {1300, 4500}});
    pattern["brush"] = {{"colour", "#FFFF00"}};
    pattern["drawMode"] = {{"rop2", 7}};
    json mask = shape("windpolygon", {{300, 3500}, {1300, 3500}, {300, 4500}});
    mask["brush"] = {{"colour", "#000000"}};
    records.push_back(pattern);
    records.push_back(mask);
    records.push_back(pattern);
    json after = shape("rectangle", {{1800, 3500}, {2800, 4500}});
    after["brush"] = {{"colour", "#FFFF00"}};
    records.push_back(after);

    Sandbox box;
    const RunResult result = box.convert(box.spool(simple_job({page(records)})));
    ASSERT_EQ(result.status, 1) << result.err;
    const auto pdf = box.workDir() / "qx000000.pdf";
    std::string report;
    ASSERT_TRUE(qpdf_check(pdf, &report)) << report;
    const Image image = render(pdf, box.dir());
    ASSERT_EQ(image.width, 496);
    using Rgb = std::array<int, 3>;
    const Rgb white{255, 255, 255}, black{0, 0, 0}, blue{0, 0, 255}, yellow{255, 255, 0};
    struct Probe {
        const char* what;
        int x, y;  // device pixels / 10
        Rgb colour;
    };
    const Probe probes[] = {
        {"winding polygon, closing edge", 55, 80, black},
        {"winding polygon, inside (hollow)", 80, 60, white},
        {"alternate polygon, closing edge", 205, 80, black},
        {"arc on one radial, far side", 30, 230, black},
        {"arc on one radial, top", 80, 180, black},
        {"arc, inside", 80, 230, white},
        {"pie on one radial, far side", 180, 230, black},
        {"pie on one radial, filled whole", 210, 200, blue},
        {"masked pattern inside the mask", 50, 370, yellow},
        {"fill in the pattern's colour after the group", 230, 400, yellow},
    };
    // Slanted and curved strokes are smoothed at their edges: near the colour is enough.
    for (const auto& p : probes) {
        SCOPED_TRACE(p.what);
        const Rgb got = image.at(p.x, p.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], p.colour[c], 60) << got[0] << " " << got[1] << " " << got[2];
    }
}

// ---- Raster job: page metafiles ---------------------------------------------------------------

// Reads the job's page metafiles when the record walk is done, before delivery renders and
// removes them.
class MetafileProbeUi final : public printconv::JobUi {
  public:
    class Window final : public printconv::ProgressWindow {
      public:
        Window(MetafileProbeUi& ui, printconv::JobContext& job) : ui_(ui), job_(job) {}
        void show_text(std::string_view text) override {
            if (text != printconv::TEXT_FINISHING) return;
            for (const auto& path : job_.fileList) {
                std::string error;
                auto metafile = platform::emf::EnhMetafile::load(path, &error);
                ui_.names.push_back(path.filename().string());
                ui_.errors.push_back(error);
                if (metafile) ui_.metafiles.push_back(std::move(*metafile));
            }
        }
        void dispatch_one_message() override {}

      private:
        MetafileProbeUi& ui_;
        printconv::JobContext& job_;
    };
    std::unique_ptr<printconv::ProgressWindow> create_progress_window(
        printconv::JobContext& job) override {
        return std::make_unique<Window>(*this, job);
    }
    std::unique_ptr<printconv::WaitDialog> create_wait_dialog() override {
        return printconv::make_headless_ui()->create_wait_dialog();
    }
    bool run_compose_dialog(printconv::JobContext&) override { return false; }

    std::vector<std::string> names;
    std::vector<std::string> errors;
    std::vector<platform::emf::EnhMetafile> metafiles;
};

std::size_t count_records(const platform::emf::EnhMetafile& metafile, std::uint32_t type) {
    std::size_t n = 0;
    for (const auto& record : metafile.records())
        n += record.type == type;
    return n;
}

TEST(VectorPage, RasterJobRecordsOnePageMetafilePerPage) {
    Sandbox box;
    json job = simple_job({vector_page(), page({shape("ellipse", {{0, 0}, {100, 100}})})});
    job["records"][0]["items"].push_back("ae1");
    const auto spoolFile = box.spool(job);
    const std::string bytes = read_file(spoolFile);
    const std::vector<std::uint8_t> view(bytes.begin(), bytes.end());

    // The sandbox's platform root, in this process.
    platform::close_registry();
    ::setenv("BREVILO_ROOT", (box.dir() / "root").c_str(), 1);
    ::setenv("TMPDIR", box.tempDir().c_str(), 1);
    MetafileProbeUi ui;
    {
        printconv::JobContext context;
        context.ui = &ui;
        EXPECT_EQ(printconv::run_job(context, view, printconv::spool::parse_spool_header(view),
                                     printconv::TARGET_METAFILE | printconv::TARGET_PDF),
                  1);
    }
    platform::close_registry();
    ::unsetenv("BREVILO_ROOT");
    ::unsetenv("TMPDIR");

    ASSERT_EQ(ui.names.size(), 2u);
    for (std::size_t i = 0; i < ui.names.size(); ++i) {
        EXPECT_TRUE(ui.names[i].starts_with("~Qx")) << ui.names[i];
        EXPECT_EQ(ui.errors[i], "");
    }
    ASSERT_EQ(ui.metafiles.size(), 2u);
    namespace emf = platform::emf;
    for (const auto& metafile : ui.metafiles) {
        EXPECT_EQ(metafile.header().description, "KORVAL Brevilo");
        // The printer at page end: A4 at 600 dpi, 210 mm in the whole pixels that fit.
        EXPECT_EQ(metafile.header().device, (emf::Size{4960, 7015}));
        EXPECT_EQ(metafile.header().millimeters, (emf::Size{210, 297}));
    }
    const auto& first = ui.metafiles[0];
    // The invisible page rectangle and the rectangles of the page (the clipped one within a save).
    EXPECT_EQ(count_records(first, emf::EMR_RECTANGLE), 1u + 4u);
    EXPECT_EQ(count_records(first, emf::EMR_ELLIPSE), 1u);
    EXPECT_EQ(count_records(first, emf::EMR_POLYGON16), 3u);
    EXPECT_EQ(count_records(first, emf::EMR_SAVEDC), 1u);
    EXPECT_EQ(count_records(ui.metafiles[1], emf::EMR_ELLIPSE), 1u);
    // Delivery rendered them and removed them.
    for (const auto& name : box.work_files())
        EXPECT_FALSE(name.starts_with("~Qx")) << name;
}

}  // namespace
}  // namespace brevilo_e2e
