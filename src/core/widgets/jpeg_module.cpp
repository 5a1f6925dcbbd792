// The proof photo's JPEG encoder, built as the module "ovra_jpeg" and loaded with the first
// photo (proof_photo.cpp): Qt's own JPEG writer cannot turn chroma subsampling off or write
// EXIF, and libjpeg stays out of the start-up.

#include <csetjmp>
#include <cstdio>

#include <QByteArray>
#include <QtGlobal>

// libjpeg after <cstdio>: it uses FILE without including it.
#include <jpeglib.h>

namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}

} // namespace

// Plain C state only between setjmp and longjmp. True when `*out` holds the JPEG (to free).
extern "C" Q_DECL_EXPORT bool ovraEncodeRgbJpeg(const uchar* rgb, int width, int height,
                                                qsizetype stride, int quality,
                                                const QByteArray& app1, unsigned char** out,
                                                unsigned long* outSize) {
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Baseline tables (every value within 8 bits) at the IJG scaling of the quality.
    jpeg_set_quality(&info, quality, TRUE);
    // No chroma subsampling: every component at full resolution (4:4:4).
    for (int i = 0; i < info.num_components; ++i) {
        info.comp_info[i].h_samp_factor = 1;
        info.comp_info[i].v_samp_factor = 1;
    }
    info.write_JFIF_header = TRUE;
    info.optimize_coding = FALSE;
    jpeg_start_compress(&info, TRUE);
    if (!app1.isEmpty())
        jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.constData()),
                          unsigned(app1.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + qsizetype(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}
