// The per-format decoders behind decode_file. Those whose library reads a
// stream take a SourceReader at the start of the source; the others take the
// whole file in memory. Each checks the announced raster size against
// kMaxRasterBytes before it allocates pixel memory, and describes damaged data
// in its error (a failed read included: the reader keeps the read's reason).
#pragma once

#include <cstdint>
#include <span>

#include "lib/result.h"
#include "platform/codec/decode.h"
#include "platform/codec/source_reader.h"

namespace orveth::codec {

using FileBytes = std::span<const std::uint8_t>;

// Fails with the limit message when width x height x bytes_per_pixel exceeds
// kMaxRasterBytes (computed without overflow).
Status check_raster_limit(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

// Shrinks while decoding as far as `shrink` allows, and gives YCbCr planes
// where `planes` wants them (decode.h).
Result<DecodedImage> decode_jpeg(SourceReader& reader, const ShrinkBound& shrink,
                                 const PlanesWanted& planes = {});
Result<DecodedImage> decode_png(SourceReader& reader);
// A still image as it is read; anything else from the whole file.
Result<DecodedImage> decode_webp(SourceReader& reader);
Result<DecodedImage> decode_gif(SourceReader& reader);
// Reads and seeks where the file's directory points.
Result<DecodedImage> decode_tiff(SourceReader& reader);
// BMP, TGA and Radiance HDR through stb_image; reads the start more than once.
Result<DecodedImage> decode_stb(SourceReader& reader, ImageFormat format);
// Our own readers: PNM P1 to P7 (8 or 16 bits), Farbfeld; QOI through qoi.h.
Result<DecodedImage> decode_pnm(SourceReader& reader);
// Width and height from the start of a PNM file; false when the header is
// damaged or not complete within `head`.
bool pnm_dimensions(FileBytes head, std::uint32_t& width, std::uint32_t& height);
Result<DecodedImage> decode_farbfeld(SourceReader& reader);
Result<DecodedImage> decode_qoi(FileBytes data);
// The largest entry of the directory, BMP or PNG inside.
Result<DecodedImage> decode_ico(FileBytes data);
// The 16-byte directory entry decode_ico decodes: the largest, then the
// deepest colour. `directory` starts at the file's first byte and holds all
// `count` entries.
const std::uint8_t* ico_chosen_entry(FileBytes directory, std::uint32_t count);
// The first surface's top mip level: bit-mask formats, BC1 to BC5.
Result<DecodedImage> decode_dds(FileBytes data);
// The first part's data window as float RGB or RGBA.
Result<DecodedImage> decode_exr(FileBytes data);
// The primary image, or an image sequence's first frame, through libavif:
// 8-bit layouts for 8-bit sources, 16-bit ones for 10 and 12 bits; luma for
// monochrome without alpha. 'irot'/'imir' give the orientation, the ICC
// profile or the nclx colour information the profile.
Result<DecodedImage> decode_avif(SourceReader& reader);
// Width and height of the primary image (or sequence) from the container
// alone; no pixel is decoded or allocated.
Status avif_dimensions(SourceReader& reader, std::uint32_t& width, std::uint32_t& height);

}  // namespace orveth::codec
