/*
 * Collects FFmpeg entry points in X-macro lists, one list per library, and expands every list once
 * in namespace ff to declare the pointers. A list takes the name of another macro and applies it
 * to each entry, so declaring, defining and loading can all work from the same names. The lists
 * stay defined after the header for that purpose, while the declaring macro is removed at the end.
 * To make another function callable, its name goes into the list of the library that exports it,
 * and its header must be included above.
 */
#pragma once
// The FFmpeg entry points this subsystem calls, one process-wide variable per entry of the header's
// own type. The libraries are never linked: every variable is filled by dlsym when its library is
// loaded (FFLoad) and is null otherwise. Code calls FFmpeg only as ff::name(...). Header inlines
// that call exported functions (avio_tell, av_err2str, av_ceil_log2, av_assert0, av_ts2str,
// av_opt_set_int_list) must not be used: they would link the library behind the loader's back.
extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libavutil/video_enc_params.h>
#include <libavutil/avstring.h>
#include <libavutil/intreadwrite.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libswscale/swscale.h>
#include <libswresample/swresample.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libpostproc/postprocess.h>
}

// The lists are single logical lines, so every line but the last needs its trailing backslash, and
// a double-slash comment inside would swallow the entries after it. Some entries are the exported
// functions behind forbidden inlines: av_strerror with a caller's buffer serves for av_err2str,
// av_log2 for av_ceil_log2 and av_opt_set_bin for av_opt_set_int_list.
#define FF_AVUTIL_ENTRIES(X) \
    X(avutil_version) X(av_log) X(av_log_default_callback) X(av_log_get_level) \
    X(av_log_set_callback) X(av_log_set_level) X(av_malloc) X(av_mallocz) X(av_realloc) \
    X(av_free) X(av_freep) X(av_strdup) X(av_strlcpy) X(av_strstart) X(av_strerror) \
    X(av_dict_get) X(av_dict_set) X(av_dict_copy) X(av_dict_free) X(av_dict_count) \
    X(av_get_sample_fmt_name) X(av_get_sample_fmt) X(av_get_bytes_per_sample) X(av_get_packed_sample_fmt) \
    X(av_sample_fmt_is_planar) X(av_samples_alloc) X(av_samples_set_silence) \
    X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_write) X(av_audio_fifo_read) \
    X(av_audio_fifo_size) X(av_audio_fifo_realloc) \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_get_buffer) \
    X(av_frame_make_writable) X(av_frame_get_side_data) \
    X(av_channel_layout_default) X(av_channel_layout_copy) X(av_channel_layout_uninit) \
    X(av_channel_layout_compare) X(av_channel_layout_describe) X(av_channel_layout_check) \
    X(av_rescale_q) X(av_rescale) X(av_rescale_rnd) X(av_compare_ts) X(av_gettime) \
    X(av_reduce) X(av_gcd) X(av_d2q) X(av_find_nearest_q_idx) \
    X(av_opt_find) X(av_opt_set) X(av_opt_set_bin) X(av_opt_get) X(av_opt_set_int) X(av_opt_get_int) X(av_opt_free) \
    X(av_parse_video_rate) X(av_parse_video_size) X(av_parse_time) \
    X(av_get_pix_fmt) X(av_get_pix_fmt_name) X(av_get_media_type_string) X(av_log2) \
    X(av_image_fill_arrays) X(av_image_get_buffer_size) X(av_image_copy) X(av_frame_clone) X(av_frame_ref) \
    X(av_frame_copy) X(av_frame_copy_props) X(av_pix_fmt_desc_get) X(av_dynarray_add) \
    X(av_dict_parse_string) X(av_samples_get_buffer_size) \
    X(av_q2intfloat) X(av_mul_q) X(av_div_q) X(av_get_picture_type_char)

// A context from swr_alloc_set_opts2 still has to pass swr_init before swr_convert can use it. The
// resampler may hold samples back, which is why the delay and output size queries are here too.
#define FF_SWRESAMPLE_ENTRIES(X) \
    X(swresample_version) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) \
    X(swr_get_delay) X(swr_set_compensation) X(swr_get_out_samples) X(swr_get_class)

// sws_getCachedContext may free the context it is given and return another, so callers must keep
// the returned pointer and drop the old one.
#define FF_SWSCALE_ENTRIES(X) \
    X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) \
    X(sws_scale) X(sws_get_class)

// Even a single entry has the list form, so the same macros can be applied to this library as to
// the others.
#define FF_POSTPROC_ENTRIES(X) X(postproc_version)

// Audio and video go through the send and receive pairs, which may need several calls before a
// result appears. Subtitles have their own one-call functions, and a decoded subtitle is released
// with avsubtitle_free.
#define FF_AVCODEC_ENTRIES(X) \
    X(avcodec_version) X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) \
    X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) \
    X(avcodec_free_context) X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) \
    X(avcodec_parameters_copy) X(avcodec_open2) X(avcodec_send_packet) X(avcodec_receive_frame) \
    X(avcodec_send_frame) X(avcodec_receive_packet) X(avcodec_flush_buffers) X(avcodec_string) \
    X(avcodec_get_class) X(av_codec_iterate) X(av_codec_is_encoder) X(av_codec_is_decoder) \
    X(av_get_bits_per_sample) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) \
    X(av_packet_ref) X(av_packet_rescale_ts) X(avcodec_descriptor_get) \
    X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet) X(av_bsf_receive_packet) \
    X(av_bsf_free) X(av_bsf_list_parse_str) X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) \
    X(avsubtitle_free) X(av_packet_move_ref) X(av_new_packet) X(avcodec_descriptor_get_by_name) \
    X(av_packet_get_side_data)

// The inline avio_tell is only a seek by zero from the current position, so avio_seek with offset
// 0 and SEEK_CUR gives the same answer through the loaded pointer.
#define FF_AVFORMAT_ENTRIES(X) \
    X(avformat_version) X(avformat_alloc_context) X(avformat_free_context) \
    X(avformat_open_input) X(avformat_close_input) X(avformat_find_stream_info) \
    X(av_find_input_format) X(av_guess_format) X(av_guess_codec) X(avformat_new_stream) \
    X(avformat_write_header) X(av_write_trailer) X(av_interleaved_write_frame) X(av_read_frame) \
    X(av_seek_frame) X(av_dump_format) X(avio_open2) X(avio_closep) X(avio_alloc_context) \
    X(avio_context_free) X(avio_size) X(avio_seek) X(avio_flush) X(av_filename_number_test) \
    X(avformat_get_class) X(av_muxer_iterate) X(av_demuxer_iterate) \
    X(avio_feof) X(av_new_program) X(avformat_seek_file) X(av_sdp_create) X(av_guess_frame_rate) \
    X(av_guess_sample_aspect_ratio) X(av_stream_get_side_data) X(av_pkt_dump_log2) \
    X(av_stream_get_codec_timebase) X(av_codec_get_id) X(av_codec_get_tag2)

// The av_buffersink_get_ accessors for size, format, time base and rates report what the graph
// negotiated, so they have meaning only after avfilter_graph_config has succeeded.
#define FF_AVFILTER_ENTRIES(X) \
    X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free) \
    X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) X(avfilter_init_str) X(avfilter_graph_config) X(avfilter_link) \
    X(avfilter_graph_parse_ptr) X(avfilter_inout_alloc) X(avfilter_inout_free) \
    X(av_buffersrc_add_frame_flags) X(av_buffersink_get_frame) X(av_buffersink_get_frame_flags) \
    X(av_buffersink_get_w) X(av_buffersink_get_h) X(av_buffersink_get_format) X(av_buffersink_get_time_base) \
    X(av_buffersink_get_frame_rate) X(av_buffersink_get_sample_aspect_ratio)

// Device formats are found by av_find_input_format only after avdevice_register_all has run.
#define FF_AVDEVICE_ENTRIES(X) X(avdevice_version) X(avdevice_register_all)

// decltype does not evaluate its operand, so taking the address here creates no link reference,
// yet the pointer gets the exact signature from the header. A name the headers do not declare
// stops the build at this point. The semicolon sits in the macro because the lists have no
// separators.
#define FF_DECLARE_ENTRY(name) extern decltype(&::name) name;
namespace ff {
// Inside ff the pointers have the same names as the global functions, which is why the macro
// writes ::name for the type. Without the colons the name could resolve to the variable being
// declared.
FF_AVUTIL_ENTRIES(FF_DECLARE_ENTRY)
FF_SWRESAMPLE_ENTRIES(FF_DECLARE_ENTRY)
FF_SWSCALE_ENTRIES(FF_DECLARE_ENTRY)
FF_POSTPROC_ENTRIES(FF_DECLARE_ENTRY)
FF_AVCODEC_ENTRIES(FF_DECLARE_ENTRY)
FF_AVFORMAT_ENTRIES(FF_DECLARE_ENTRY)
FF_AVFILTER_ENTRIES(FF_DECLARE_ENTRY)
FF_AVDEVICE_ENTRIES(FF_DECLARE_ENTRY)
}
#undef FF_DECLARE_ENTRY
