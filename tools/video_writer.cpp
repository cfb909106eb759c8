// Video files through libavformat, libavcodec and libswscale. The muxer writes through an I/O
// context of our own on the temporary file's descriptor, so that nothing but that file is ever
// opened for writing; MP4's index is moved to the front (for playing while loading) by reading
// the same file back.
#include "tools/video_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/os/os.h"

#if KULVO_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#endif

using os::AbandonOutput;
using os::BeginOutput;
using os::CommitOutput;
using os::OutputFile;

namespace video {

Kind KindOf(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return Kind::NONE;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "mkv") return Kind::MKV;
    if (extension == "mp4") return Kind::MP4;
    if (extension == "webm") return Kind::WEBM;
    return Kind::NONE;
}

// FFV1 is lossless and takes none; for H.264 18 is as good as the eye sees at these sizes, for
// VP9 (0 to 63) 24 about the same.
int DefaultCrf(Kind kind) {
    return kind == Kind::MP4 ? 18 : kind == Kind::WEBM ? 24 : 0;
}

int MaxCrf(Kind kind) {
    return kind == Kind::MP4 ? 51 : kind == Kind::WEBM ? 63 : 0;
}

std::string SizeRefused(Kind kind, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const bool subsampled = kind == Kind::MP4 || kind == Kind::WEBM;
    if (subsampled && (width % 2 != 0 || height % 2 != 0)) {
        return "wants an even width and height (4:2:0), not " + size;
    }
    // FFmpeg's libraries open an encoder (and a conversion) only for a picture whose
    // (width + 128) x (height + 128) x 8 stays below 2^31: 16384 x 16128 at the widest.
    constexpr int64_t MOST = INT32_MAX / 8;
    if ((static_cast<int64_t>(width) + 128) * (static_cast<int64_t>(height) + 128) > MOST) {
        int64_t tallest = MOST / (width + 128) - 128;
        if (subsampled) tallest -= tallest % 2;
        return "takes at most " + std::to_string(width) + "x" + std::to_string(tallest) +
               " at that width (FFmpeg's limit: (width + 128) x (height + 128) up to " +
               std::to_string(MOST) + "), not " + size;
    }
    return "";
}

#if !KULVO_HAVE_FFMPEG

class Writer {};

bool Available() {
    return false;
}
void Abandon::operator()(Writer* w) const {
    delete w;
}
uint64_t PeakMemory(Kind, int, int) {
    return 0;
}
uint64_t AvailableMemory() {
    return UINT64_MAX;
}
WriterPtr Open(const std::string&, const Settings&, std::string* why) {
    *why = "this kulvo-capture was built without FFmpeg's libraries: no video";
    return nullptr;
}
bool Put(Writer*, uint64_t, const uint32_t*, std::string*) {
    return false;
}
bool Close(WriterPtr, bool, bool, std::string*) {
    return false;
}
WriterPtr OpenTimed(int, const Settings&, std::string* why) {
    return Open("", {}, why);
}
bool Finish(WriterPtr, std::string*) {
    return false;
}

#else

// One frame lasts 51 ticks of 596 input clocks at 1,193,182 Hz: 15,198 units of 1/596,591 s.
constexpr int FRAME_UNITS = 15198;
constexpr int UNITS_PER_SECOND = 596591;

namespace {

std::string AvReason(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// The temporary file as the muxer's output: writes and seeks on its descriptor, the first
// error kept for the message.
struct Sink {
    int fd = -1;
    int error = 0;  // errno of the first failed write or seek
};

int WritePacket(void* opaque, uint8_t* data, int size) {
    Sink* sink = static_cast<Sink*>(opaque);
    errno = 0;
    if (os::WriteOutput(sink->fd, data, static_cast<size_t>(size))) return size;
    if (sink->error == 0) sink->error = errno != 0 ? errno : ENOSPC;
    return AVERROR(sink->error);
}

int ReadPacket(void* opaque, uint8_t* data, int size) {
    int error = 0;
    const int64_t n =
        os::ReadFile(*static_cast<int*>(opaque), data, static_cast<size_t>(size), &error);
    if (n < 0) return AVERROR(error);
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t SeekFd(int fd, int64_t offset, int whence) {
    errno = 0;
    if (whence == AVSEEK_SIZE) {
        const int64_t size = os::FileSize(fd);
        return size < 0 ? AVERROR(errno != 0 ? errno : EIO) : size;
    }
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: base = os::FilePosition(fd); break;
        case SEEK_END: base = os::FileSize(fd); break;
        default: return AVERROR(EINVAL);
    }
    if (base < 0) return AVERROR(errno != 0 ? errno : EIO);
    const int64_t to = base + offset;
    if (to < 0 || !os::SeekFile(fd, to)) return AVERROR(errno != 0 ? errno : EINVAL);
    return to;
}

int64_t SeekSink(void* opaque, int64_t offset, int whence) {
    Sink* sink = static_cast<Sink*>(opaque);
    const int64_t at = SeekFd(sink->fd, offset, whence);
    if (at < 0 && sink->error == 0 && whence != AVSEEK_SIZE) sink->error = AVUNERROR(at);
    return at;
}

int64_t SeekReader(void* opaque, int64_t offset, int whence) {
    return SeekFd(*static_cast<int*>(opaque), offset, whence);
}

AVIOContext* NewContext(void* opaque, bool writing) {
    constexpr int BUFFER = 1 << 16;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(BUFFER));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io =
        writing ? avio_alloc_context(buffer, BUFFER, 1, opaque, nullptr, WritePacket, SeekSink)
                : avio_alloc_context(buffer, BUFFER, 0, opaque, ReadPacket, nullptr, SeekReader);
    if (io == nullptr) av_free(buffer);
    return io;
}

void FreeContext(AVIOContext** io) {
    if (*io == nullptr) return;
    av_freep(&(*io)->buffer);
    avio_context_free(io);
}

// The muxer reads its own file back (to move MP4's index to the front) by opening it by name:
// for reading only, and no other file.
int OpenForReading(AVFormatContext* s, AVIOContext** pb, const char* url, int flags,
                   AVDictionary**) {
    if (flags != AVIO_FLAG_READ || s->url == nullptr || std::strcmp(url, s->url) != 0) {
        return AVERROR(EPERM);
    }
    int* fd = static_cast<int*>(av_malloc(sizeof(int)));
    if (fd == nullptr) return AVERROR(ENOMEM);
    errno = 0;
    *fd = os::OpenRegularFile(url);
    if (*fd < 0) {
        const int error = errno != 0 ? errno : EINVAL;
        av_free(fd);
        return AVERROR(error);
    }
    *pb = NewContext(fd, false);
    if (*pb == nullptr) {
        os::CloseFile(*fd);
        av_free(fd);
        return AVERROR(ENOMEM);
    }
    return 0;
}

int CloseReading(AVFormatContext*, AVIOContext* pb) {
    int* fd = static_cast<int*>(pb->opaque);
    os::CloseFile(*fd);
    av_free(fd);
    FreeContext(&pb);
    return 0;
}

// The title (if any), the moment the recording was made, in UTC, and this tool as the encoder.
void SetMetadata(AVFormatContext* format, const Settings& s) {
    if (!s.title.empty()) av_dict_set(&format->metadata, "title", s.title.c_str(), 0);
    const std::time_t now = std::time(nullptr);
    std::tm utc = {};
    char date[32] = {};
    if (gmtime_r(&now, &utc) != nullptr &&
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S.000000Z", &utc) > 0) {
        av_dict_set(&format->metadata, "creation_time", date, 0);
    }
    av_dict_set(&format->metadata, "encoder", "kulvo-capture " KULVO_VERSION, 0);
}

}  // namespace

class Writer {
  public:
    OutputFile file;
    Sink sink;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* convert = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* source = nullptr;  // the colours to convert, in a frame with FFmpeg's padding
    AVPacket* packet = nullptr;
    bool headerWritten = false;
    bool borrowed = false;  // fd is the caller's (OpenTimed)

    ~Writer() {
        if (borrowed) file.fd = -1;
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&source);
        sws_freeContext(convert);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            FreeContext(&format->pb);
            avformat_free_context(format);
        }
        AbandonOutput(&file);
    }
    std::string Failed(const std::string& what, int error) const {
        const int system = sink.error;
        return "cannot write " + file.target + ": " +
               (system != 0 ? std::strerror(system) : what + ": " + AvReason(error));
    }
    // Sends frame (null at the end) and writes every packet the encoder gives back.
    int Encode(const AVFrame* f) {
        int status = avcodec_send_frame(codec, f);
        while (status >= 0) {
            status = avcodec_receive_packet(codec, packet);
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return 0;
            if (status < 0) break;
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            status = av_interleaved_write_frame(format, packet);
        }
        return status;
    }
};

bool Available() {
    return true;
}

// Fitted to the peaks bench/video_memory.sh measures (docs/recording.md), at or a little above
// each. FFV1 keeps its slices below a size of their own, so its bytes a pixel are at most what
// four large slices take. x264's peak grows with the threads it starts (1.5 a processor):
// modelled as 43 frames and two more a thread, of 4.6 bytes a pixel each. libvpx's threads (at
// most 16) add little.
uint64_t PeakMemory(Kind kind, int width, int height) {
    const double pixels = static_cast<double>(width) * height;
    if (kind == Kind::MKV) return static_cast<uint64_t>(40e6 + 180 * pixels);
    if (kind == Kind::WEBM) return static_cast<uint64_t>(220e6 + 125 * pixels);
    const int threads = std::min(os::ProcessorsAvailable() * 3 / 2, 128);
    return static_cast<uint64_t>(150e6 + 4.6 * (43 + 2 * threads) * pixels);
}

uint64_t AvailableMemory() {
    return os::AvailableMemory();
}

void Abandon::operator()(Writer* w) const {
    delete w;
}

namespace {

// Open and OpenTimed: into a temporary file beside path, or (fd 0 or more) into fd, each frame's
// time counted in timeBase.
WriterPtr Start(const std::string& path, int fd, const Settings& s, AVRational timeBase,
                std::string* why) {
    av_log_set_level(AV_LOG_ERROR);
    WriterPtr w(new Writer);
    w->borrowed = fd >= 0;
    if (w->borrowed) {
        w->file.target = path;
        w->file.fd = fd;
    } else if (!BeginOutput(path, &w->file, why)) {
        return nullptr;
    }
    w->sink.fd = w->file.fd;
    const char* muxer = s.kind == Kind::MKV ? "matroska" : s.kind == Kind::MP4 ? "mp4" : "webm";
    const char* encoder = s.kind == Kind::MKV   ? "ffv1"
                          : s.kind == Kind::MP4 ? "libx264"
                                                : "libvpx-vp9";
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder);
    if (codec == nullptr) {
        *why = "cannot write " + path + ": this FFmpeg has no " + encoder + " encoder";
        return nullptr;
    }
    int status = avformat_alloc_output_context2(&w->format, nullptr, muxer, nullptr);
    if (status < 0) {
        *why = w->Failed(std::string("no ") + muxer + " muxer", status);
        return nullptr;
    }
    w->format->url = av_strdup(w->file.temporary.c_str());
    w->format->io_open = OpenForReading;
    w->format->io_close2 = CloseReading;
    w->format->pb = NewContext(&w->sink, true);
    w->stream = avformat_new_stream(w->format, nullptr);
    w->codec = avcodec_alloc_context3(codec);
    w->frame = av_frame_alloc();
    w->packet = av_packet_alloc();
    if (w->format->url == nullptr || w->format->pb == nullptr || w->stream == nullptr ||
        w->codec == nullptr || w->frame == nullptr || w->packet == nullptr) {
        *why = "cannot write " + path + ": out of memory";
        return nullptr;
    }

    AVCodecContext* c = w->codec;
    c->width = s.width;
    c->height = s.height;
    c->sample_aspect_ratio = s.widePixels ? AVRational{5, 6} : AVRational{1, 1};
    if (w->borrowed) {
        // A recording's frames come when they were shown: no rate of their own. Its encoder
        // keeps to one thread, beside the intro's.
        c->time_base = timeBase;
        c->framerate = AVRational{0, 1};
        c->thread_count = 1;
    } else {
        c->time_base = s.rateNum != 0
                           ? AVRational{static_cast<int>(s.rateDen), static_cast<int>(s.rateNum)}
                           : timeBase;
        c->framerate = av_inv_q(c->time_base);
        c->thread_count = 0;  // as many as there are processors
    }
    const int crf = s.crf >= 0 ? s.crf : DefaultCrf(s.kind);
    if (s.kind == Kind::MKV) {
        // The frame's own colours exactly: 8-bit RGB, no chroma subsampling.
        c->pix_fmt = AV_PIX_FMT_BGR0;
        // Version 3, in slices the encoder chooses for the size (four, or more where a slice
        // would be too large). Version 3 has no slicing for a picture one pixel wide and more
        // than one high; that one is version 1, without slices.
        c->level = s.width == 1 && s.height > 1 ? 1 : 3;
        c->gop_size = 1;
        c->color_range = AVCOL_RANGE_JPEG;
        c->colorspace = AVCOL_SPC_RGB;
    } else {
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->gop_size = 240;
        if (s.kind == Kind::MP4) {
            av_opt_set(c->priv_data, "preset", "medium", 0);
            av_opt_set_int(c->priv_data, "crf", crf, 0);
        } else {
            c->bit_rate = 0;
            av_opt_set_int(c->priv_data, "crf", crf, 0);
            av_opt_set(c->priv_data, "deadline", "good", 0);
            av_opt_set_int(c->priv_data, "cpu-used", 4, 0);
            av_opt_set_int(c->priv_data, "row-mt", 1, 0);
        }
        // In slices on threads of its own: done on the caller's thread, the conversion would hold
        // up the encoder's.
        w->convert = sws_alloc_context();
        if (w->convert != nullptr) {
            av_opt_set_int(w->convert, "srcw", s.width, 0);
            av_opt_set_int(w->convert, "srch", s.height, 0);
            av_opt_set_int(w->convert, "src_format", AV_PIX_FMT_BGR0, 0);
            av_opt_set_int(w->convert, "dstw", s.width, 0);
            av_opt_set_int(w->convert, "dsth", s.height, 0);
            av_opt_set_int(w->convert, "dst_format", AV_PIX_FMT_YUV420P, 0);
            av_opt_set_int(w->convert, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND, 0);
            av_opt_set_int(w->convert, "threads", 0, 0);  // as many as there are processors
            if (sws_init_context(w->convert, nullptr, nullptr) < 0) {
                sws_freeContext(w->convert);
                w->convert = nullptr;
            }
        }
        if (w->convert == nullptr) {
            *why = "cannot write " + path + ": no conversion to 4:2:0";
            return nullptr;
        }
        // Full-range RGB to BT.709 limited-range YUV, as the stream says.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(w->convert, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    if (w->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(c, codec, nullptr);
    if (status < 0) {
        *why = w->Failed(std::string("cannot start ") + encoder, status);
        return nullptr;
    }
    status = avcodec_parameters_from_context(w->stream->codecpar, c);
    // MP4 at the frame rate's own time base, exactly constant; Matroska and WebM take their
    // milliseconds whatever is asked.
    w->stream->time_base = s.rateNum != 0 ? c->time_base : AVRational{1, UNITS_PER_SECOND};
    w->stream->avg_frame_rate = c->framerate;
    w->stream->r_frame_rate = c->framerate;
    w->stream->sample_aspect_ratio = c->sample_aspect_ratio;
    AVDictionary* options = nullptr;
    // The metadata as keys of their own (mdta), where the muxer's iTunes-style list would give
    // its own name as the encoder.
    if (s.kind == Kind::MP4) av_dict_set(&options, "movflags", "+faststart+use_metadata_tags", 0);
    if (status >= 0) status = avformat_init_output(w->format, &options);
    av_dict_free(&options);
    // After the muxer's start, which sets its own name as the encoder.
    if (status >= 0) SetMetadata(w->format, s);
    if (status >= 0) status = avformat_write_header(w->format, nullptr);
    if (status < 0) {
        *why = w->Failed("cannot start the file", status);
        return nullptr;
    }
    w->headerWritten = true;

    w->frame->format = c->pix_fmt;
    w->frame->width = s.width;
    w->frame->height = s.height;
    status = av_frame_get_buffer(w->frame, 0);
    // The conversion reads its rows in wide steps, past the end of a row and of the picture:
    // it converts from a frame of FFmpeg's own, with the room that needs, not from the caller's
    // colours (a picture 2 pixels wide read past the end of its memory).
    if (status >= 0 && w->convert != nullptr) {
        w->source = av_frame_alloc();
        if (w->source == nullptr) {
            *why = "cannot write " + path + ": out of memory";
            return nullptr;
        }
        w->source->format = AV_PIX_FMT_BGR0;
        w->source->width = s.width;
        w->source->height = s.height;
        status = av_frame_get_buffer(w->source, 0);
    }
    if (status < 0) {
        *why = w->Failed("no frame", status);
        return nullptr;
    }
    return w;
}

}  // namespace

WriterPtr Open(const std::string& path, const Settings& s, std::string* why) {
    return Start(path, -1, s, {FRAME_UNITS, UNITS_PER_SECOND}, why);
}

WriterPtr OpenTimed(int fd, const Settings& s, std::string* why) {
    Settings mkv = s;
    mkv.kind = Kind::MKV;
    return Start("the recording", fd, mkv, {1, 1000}, why);
}

namespace {

// width x height colours 0x00RRGGBB into a frame of BGR0 (the same bytes on this host).
void CopyRows(AVFrame* to, const uint32_t* rgb, int width, int height) {
    for (int y = 0; y < height; ++y) {
        std::memcpy(to->data[0] + static_cast<ptrdiff_t>(y) * to->linesize[0],
                    rgb + static_cast<size_t>(y) * width, static_cast<size_t>(width) * 4);
    }
}

}  // namespace

bool Put(Writer* w, uint64_t k, const uint32_t* rgb, std::string* why) {
    AVFrame* f = w->frame;
    int status = av_frame_make_writable(f);
    if (status < 0) {
        *why = w->Failed("no frame", status);
        return false;
    }
    const int width = w->codec->width;
    const int height = w->codec->height;
    if (w->convert == nullptr) {
        CopyRows(f, rgb, width, height);
    } else {
        CopyRows(w->source, rgb, width, height);
        status = sws_scale_frame(w->convert, f, w->source);
        if (status < 0) {
            *why = w->Failed("cannot convert", status);
            return false;
        }
    }
    f->pts = static_cast<int64_t>(k);
    status = w->Encode(f);
    if (status < 0) {
        *why = w->Failed("cannot encode", status);
        return false;
    }
    return true;
}

namespace {

// The frames still in the encoder, then the file's index.
bool EndStream(Writer* w, std::string* why) {
    int status = w->Encode(nullptr);
    if (status >= 0) status = av_write_trailer(w->format);
    if (status >= 0) {
        avio_flush(w->format->pb);
        status = w->format->pb->error;
    }
    if (status < 0 || w->sink.error != 0) {
        *why = w->Failed("cannot finish", status);
        return false;
    }
    return true;
}

}  // namespace

bool Close(WriterPtr w, bool keep, bool force, std::string* why) {
    if (!keep) return true;  // the deleter removes the file
    return EndStream(w.get(), why) && CommitOutput(&w->file, force, why);
}

bool Finish(WriterPtr w, std::string* why) {
    return EndStream(w.get(), why);
}

#endif

}  // namespace video
