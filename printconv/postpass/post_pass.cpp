#include "printconv/postpass/post_pass.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/debug/debug.h"
#include "platform/file/file.h"
#include "platform/file/read_behind.h"
#include "printconv/postpass/post_pass_ccitt.h"
#include "printconv/postpass/post_pass_flate.h"
#include "printconv/postpass/post_pass_jpeg.h"
#include "printconv/postpass/post_pass_output.h"
#include "printconv/postpass/post_pass_parse.h"

namespace printconv {
namespace {

// "Farb" value that asks for lossless RGB images.
constexpr int FARB_LOSSLESS = -1;

enum class ImageCoding { Dct, Flate, Ccitt };

// Where a rewritten stream object left things: the length object's offset in the output and the
// point in the temporary file where copying resumes.
struct Rewritten {
    long lengthOffset = 0;
    long resumeAt = 0;
};

// The checks of step 1: the tables describe objects that lie inside the temporary file before its
// cross-reference table.
bool tables_usable(const PostPassInput& input) {
    if (input.objectCount < 0 || input.xrefOffset < 0) return false;
    if (input.objectCount < 2 * static_cast<long>(input.contentObjects.size())) return false;
    if (static_cast<long>(input.objectOffsets.size()) <= input.objectCount) return false;
    for (long n = 1; n <= input.objectCount; ++n) {
        long offset = input.objectOffsets[static_cast<std::size_t>(n)];
        if (offset < 0 || offset > input.xrefOffset) return false;
    }
    return true;
}

class PostPass {
  public:
    PostPass(const PostPassInput& input, std::span<const std::uint8_t> file, PdfOutput& out)
        : input_(input), file_(file), out_(out), readBehind_(file) {}

    void run() {
        std::vector<long> order = file_order();
        newOffsets_.assign(static_cast<std::size_t>(input_.objectCount) + 1, 0);
        std::size_t i = 0;
        while (i < order.size()) {
            ObjectPlace object{order[i], offset_of(order[i])};
            copy_up_to(object.offset);
            // The temporary file is read once, front to back: what lies behind leaves memory.
            readBehind_.done_up_to(static_cast<std::size_t>(copyPoint_));
            newOffsets_[static_cast<std::size_t>(object.number)] = out_.position();
            std::optional<Rewritten> done;
            bool tried = false;
            if (rewriting_ && i + 1 < order.size()) {
                ObjectPlace length{order[i + 1], offset_of(order[i + 1])};
                if (expected(input_.contentObjects, nextContent_, object.number)) {
                    tried = true;
                    done = rewrite_content(object, length);
                    if (done) ++nextContent_;
                } else if (expected(input_.xobjectNumbers, nextImage_, object.number)) {
                    tried = true;
                    done = rewrite_image(object, length);
                    if (done) ++nextImage_;
                }
                if (done) {
                    newOffsets_[static_cast<std::size_t>(length.number)] = done->lengthOffset;
                    copyPoint_ = done->resumeAt;
                    i += 2;
                    continue;
                }
            }
            if (tried) {
                // From here on everything is copied as it stands, the object that failed
                // included; the walk still records where each object lands.
                rewriting_ = false;
                char text[96];
                std::snprintf(text, sizeof text,
                              "finish_pdf: object %ld is not in the expected form, copied\n",
                              object.number);
                platform::debug_output(text);
            }
            ++i;
        }
        copy_up_to(input_.xrefOffset);
        write_xref();
    }

  private:
    long offset_of(long number) const {
        return input_.objectOffsets[static_cast<std::size_t>(number)];
    }

    static bool expected(const std::vector<long>& list, std::size_t next, long number) {
        return next < list.size() && list[next] == number;
    }

    // Object numbers 1..count ordered by their offset in the temporary file.
    std::vector<long> file_order() const {
        std::vector<long> order(static_cast<std::size_t>(input_.objectCount));
        std::iota(order.begin(), order.end(), 1L);
        std::stable_sort(order.begin(), order.end(),
                         [this](long a, long b) { return offset_of(a) < offset_of(b); });
        return order;
    }

    void copy_up_to(long offset) {
        if (offset > copyPoint_) {
            out_.write(file_.subspan(static_cast<std::size_t>(copyPoint_),
                                     static_cast<std::size_t>(offset - copyPoint_)));
            copyPoint_ = offset;
        }
    }

    std::span<const std::uint8_t> data_of(const StreamPlace& place) const {
        return file_.subspan(static_cast<std::size_t>(place.dataStart),
                             static_cast<std::size_t>(place.dataLength));
    }

    // After the stream's data: the stream's end, then its length object with the new count.
    Rewritten finish_stream(long dataStart, long lengthNumber, const StreamPlace& place) {
        long written = out_.position() - dataStart;
        out_.write("endstream\nendobj\n");
        Rewritten done{out_.position(), place.end};
        out_.print("%ld 0 obj\n%ld\nendobj\n", lengthNumber, written);
        return done;
    }

    std::optional<Rewritten> rewrite_content(ObjectPlace stream, ObjectPlace length) {
        std::optional<StreamPlace> place = check_content_stream(file_, stream, length);
        if (!place) return std::nullopt;
        out_.print("%ld 0 obj\n", stream.number);
        out_.print("<</Length %ld 0 R\n", length.number);
        out_.write("/Filter /FlateDecode\n>>\nstream\n");
        long dataStart = out_.position();
        flate_.encode(out_, data_of(*place));
        return finish_stream(dataStart, length.number, *place);
    }

    // How an image is coded, or nullopt when its samples are not what its dictionary says.
    std::optional<ImageCoding> choose_coding(const ImagePlace& place) {
        const ImageDescription& image = place.image;
        if (image.bitsPerComponent == 1) {
            return codec_ready(ccitt_ready(error_)) ? ImageCoding::Ccitt : ImageCoding::Flate;
        }
        if (image.bitsPerComponent != 8 || image.indexed || input_.farb == FARB_LOSSLESS) {
            return ImageCoding::Flate;
        }
        // The JPEG encoder reads width x height pixels: they must all be there.
        if (sample_bytes(image) != place.stream.dataLength) return std::nullopt;
        // Sizes beyond what a JPEG can hold keep their samples, losslessly.
        if (!JpegEncoder::can_encode(image.width, image.height)) return ImageCoding::Flate;
        return codec_ready(jpeg_.ready(error_)) ? ImageCoding::Dct : ImageCoding::Flate;
    }

    // An image library that cannot be loaded (a broken installation) costs size, not the
    // document: its images keep their samples, Flate-coded, which decode to exactly what the
    // library's coding would (the CCITT coding writes 1 bits as black and says so). Said once.
    bool codec_ready(bool ready) {
        if (!ready && !missingCodecReported_) {
            missingCodecReported_ = true;
            platform::debug_output("finish_pdf: " + error_ + "; images are Flate-coded instead\n");
        }
        return ready;
    }

    // An image that is a JPEG already: the object and its length object go out unchanged.
    Rewritten copy_coded(ObjectPlace stream, ObjectPlace length, const ImagePlace& place) {
        out_.write(file_.subspan(static_cast<std::size_t>(stream.offset),
                                 static_cast<std::size_t>(length.offset - stream.offset)));
        const long lengthOffset = out_.position();
        out_.write(file_.subspan(static_cast<std::size_t>(length.offset),
                                 static_cast<std::size_t>(place.stream.end - length.offset)));
        return Rewritten{lengthOffset, place.stream.end};
    }

    std::optional<Rewritten> rewrite_image(ObjectPlace stream, ObjectPlace length) {
        std::optional<ImagePlace> place = check_image(file_, stream, length);
        if (!place) return std::nullopt;
        if (place->image.coded) return copy_coded(stream, length, *place);
        std::optional<ImageCoding> coding = choose_coding(*place);
        if (!coding) return std::nullopt;
        const ImageDescription& image = place->image;

        out_.print("%ld 0 obj\n", stream.number);
        out_.write("<</Type /XObject\n/Subtype /Image\n");
        out_.print("/Width %ld\n/Height %ld\n/BitsPerComponent %d\n", image.width, image.height,
                   image.bitsPerComponent);
        out_.write("/ColorSpace ");
        out_.write(image.colorSpace);
        switch (*coding) {
            case ImageCoding::Dct:
                out_.write("\n/Filter /DCTDecode\n");
                break;
            case ImageCoding::Flate:
                out_.write("\n/Filter /FlateDecode\n");
                break;
            case ImageCoding::Ccitt:
                out_.write("\n/Filter /CCITTFaxDecode\n");
                out_.print("/DecodeParms <</K 0\n/Columns %ld\n/Rows %ld\n", image.width,
                           image.height);
                out_.write("/EndOfBlock false\n/EncodedByteAlign true\n/BlackIs1 true\n>>\n");
                break;
        }
        out_.print("/Length %ld 0 R\n>>\nstream\n", length.number);

        long dataStart = out_.position();
        std::span<const std::uint8_t> samples = data_of(place->stream);
        switch (*coding) {
            case ImageCoding::Dct:
                jpeg_.encode(out_, samples, image.width, image.height, input_.farb);
                break;
            case ImageCoding::Flate:
                flate_.encode(out_, samples);
                break;
            case ImageCoding::Ccitt:
                write_ccitt(out_, samples, image.width, image.height, input_.swartz);
                break;
        }
        return finish_stream(dataStart, length.number, place->stream);
    }

    void write_xref() {
        long xref = out_.position();
        out_.print("xref\n0 %ld\n", input_.objectCount + 1);
        out_.write("0000000000 65535 f \n");
        for (long n = 1; n <= input_.objectCount; ++n) {
            out_.print("%010ld 00000 n \n", newOffsets_[static_cast<std::size_t>(n)]);
        }
        out_.print("trailer\n<</Size %ld\n", input_.objectCount + 1);
        out_.print("/Info %ld 0 R\n/Root %ld 0 R\n>>\n", input_.infoObject, input_.catalogObject);
        out_.print("startxref\n%ld\n%%%%EOF\n", xref);
    }

    const PostPassInput& input_;
    std::span<const std::uint8_t> file_;
    PdfOutput& out_;
    platform::ReadBehind readBehind_;
    FlateEncoder flate_;
    JpegEncoder jpeg_;
    std::vector<long> newOffsets_;
    std::size_t nextContent_ = 0;
    std::size_t nextImage_ = 0;
    std::string error_;
    bool missingCodecReported_ = false;
    long copyPoint_ = 0;
    bool rewriting_ = true;
};

bool give_up(const char* why) {
    platform::debug_output(std::string("finish_pdf: ") + why + ", no output written\n");
    return false;
}

}  // namespace

bool finish_pdf(const PostPassInput& input) {
    if (!tables_usable(input)) return give_up("the writer's tables do not fit together");
    platform::OpenResult temporary = platform::open_exclusive_read(input.temporaryPath);
    if (!temporary) return give_up("the temporary file cannot be opened");
    std::optional<platform::FileMapping> mapping = platform::FileMapping::map(temporary.file);
    if (!mapping) return give_up("the temporary file cannot be mapped");
    if (mapping->size() < static_cast<unsigned long>(input.xrefOffset)) {
        return give_up("the temporary file is shorter than its cross-reference offset");
    }
    // Always a new file: whatever stood under the name is replaced, never written through.
    platform::delete_file(input.outputPath);
    platform::OpenResult output = platform::create_exclusive(input.outputPath);
    if (!output) return give_up("the output file cannot be created");

    PdfOutput out(std::move(output.file));
    PostPass(input, mapping->bytes(), out).run();
    // The caller says what a short output means for the job.
    return out.flush();
}

}  // namespace printconv
