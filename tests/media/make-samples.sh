#!/usr/bin/env bash
# Regenerates the sample media used by the tests, into the folder this script
# sits in. Needs Debian's ffmpeg (libx264, libx265, libmp3lame, libvpx,
# libopus, libvorbis).
# Sources are synthetic (lavfi testsrc/sine) and every muxer and encoder runs
# bit-exact and single-threaded, so a rerun with the same ffmpeg build gives
# the same bytes; another ffmpeg/x264/libvpx version may encode differently,
# so tests must check what the files are, never exact bit rates of a build.
set -euo pipefail

out="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$out"

# Dates are fixed so the tests can compare them verbatim.
stamp='2021-03-04T05:06:07Z'

ff() {
    ffmpeg -nostdin -hide_banner -loglevel error -y "$@"
}

# Output options shared by every encode: no build strings, no inherited tags.
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact -map_metadata -1 -threads 1)

video() { # $1 = frame size, $2 = seconds
    printf 'testsrc=size=%s:rate=25:duration=%s' "$1" "$2"
}
tone() { # $1 = sample rate, $2 = seconds
    printf 'sine=frequency=440:beep_factor=4:sample_rate=%s:duration=%s' "$1" "$2"
}

# H.264 + AAC. MP4 keeps a title only per track (udta/name), which MediaInfo
# shows as the Video Title; creation_time fills mvhd/tkhd/mdhd (Encoded and
# Tagged dates) and "date" becomes ©day, the General Recorded_Date.
ff -f lavfi -i "$(video 160x120 1)" -f lavfi -i "$(tone 44100 1)" \
    -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p \
    -c:a aac -b:a 64k -ac 2 \
    "${exact[@]}" \
    -metadata creation_time="$stamp" -metadata date=2021-03-04 \
    -metadata:s:v:0 title='Sample video' \
    -movflags +faststart \
    h264_aac.mp4

# MPEG-4 Visual (ffmpeg's own encoder) + MP3 in AVI. B-frames, quarter-pel
# and MPEG quantisation with a custom intra matrix make the format settings
# non-trivial. This encoder cannot do GMC; only libxvid can.
intra_matrix=8,16,19,22,26,27,29,34,16,16,22,24,27,29,34,37,19,22,26,27,29,34,34,38,22,22,26,27,29,34,37,40,22,26,27,29,32,35,40,48,26,27,29,32,35,40,48,58,26,27,29,34,38,46,56,69,27,29,35,38,46,56,69,83
ff -f lavfi -i "$(video 160x120 1)" -f lavfi -i "$(tone 44100 1)" \
    -map 0:v -map 1:a \
    -c:v mpeg4 -q:v 8 -bf 2 -flags:v +qpel+mv4 -mpeg_quant 1 \
    -intra_matrix "$intra_matrix" -g 25 \
    -c:a libmp3lame -b:a 64k -ac 2 \
    "${exact[@]}" \
    mpeg4_mp3.avi

# VP9 + Opus in Matroska. Matroska tags can be bound to a track, which is
# the cheap way to get a Recorded_Date into the Video stream itself.
ff -f lavfi -i "$(video 160x120 1)" -f lavfi -i "$(tone 48000 1)" \
    -map 0:v -map 1:a \
    -c:v libvpx-vp9 -pix_fmt yuv420p -b:v 100k -deadline good -cpu-used 5 -row-mt 0 \
    -c:a libopus -b:a 32k -ac 2 \
    "${exact[@]}" \
    -metadata creation_time="$stamp" \
    -metadata:s:v:0 title='Sample video' \
    -metadata:s:v:0 DATE_RECORDED="$stamp" \
    -disposition:v:0 default -disposition:a:0 default \
    vp9_opus.mkv

# Audio only. CBR so the bit rate is a fixed, known figure.
ff -f lavfi -i "$(tone 44100 2)" \
    -c:a libmp3lame -b:a 128k -ac 2 -write_xing 0 -id3v2_version 0 \
    "${exact[@]}" \
    audio.mp3

# A quarter second: PCM is large.
ff -f lavfi -i "$(tone 44100 0.25)" \
    -c:a pcm_s16le -ar 44100 -ac 2 \
    "${exact[@]}" \
    audio.wav

# Still images; rgb24 so the PNG reports 8 bits per channel (24 in total).
ff -f lavfi -i "$(video 64x48 1)" -frames:v 1 -pix_fmt rgb24 \
    "${exact[@]}" -update 1 image.png
ff -f lavfi -i "$(video 64x48 1)" -frames:v 1 -pix_fmt yuvj420p -q:v 5 \
    "${exact[@]}" -update 1 image.jpg

# HEVC Main 10 + AC-3 in Matroska, as broadcast recordings and rips keep
# them. x265 without its assembly (asm=0) writes the same "cpuid=0" into its
# settings on every machine; the fixed-point AC-3 encoder is exact too. The
# video track's recording date carries an offset (05:06:07 UTC once
# applied); the file-level one is a different day, so a date taken from the
# wrong stream shows.
ff -f lavfi -i "$(video 160x120 1)" -f lavfi -i "$(tone 48000 1)" \
    -map 0:v -map 1:a \
    -c:v libx265 -preset ultrafast -crf 35 -pix_fmt yuv420p10le \
    -x265-params pools=none:frame-threads=1:asm=0:log-level=error \
    -c:a ac3_fixed -b:a 96k -ac 2 \
    "${exact[@]}" \
    -metadata creation_time="$stamp" \
    -metadata DATE_RECORDED=2019-01-01T00:00:00Z \
    -metadata:s:v:0 DATE_RECORDED=2021-03-04T07:06:07+02:00 \
    hevc10_ac3.mkv

# VP8 + Vorbis in WebM. The dates are file-level only: the General stream's
# Encoded date, and a Recorded date with a negative offset that moves it
# into the next year (2021-01-01 01:30:00 UTC).
ff -f lavfi -i "$(video 160x120 1)" -f lavfi -i "$(tone 44100 1)" \
    -map 0:v -map 1:a \
    -c:v libvpx -b:v 100k -deadline good -cpu-used 5 \
    -c:a libvorbis -q:a 0 -ac 2 \
    "${exact[@]}" \
    -metadata creation_time="$stamp" \
    -metadata DATE_RECORDED=2020-12-31T22:30:00-03:00 \
    vp8_vorbis.webm

# MPEG-2 video + MPEG-1 Layer II audio, as DVB/ATSC broadcasts (transport
# stream) and DVDs (program stream) carry them.
mpeg2=(-c:v mpeg2video -q:v 8 -g 12 -bf 2 -c:a mp2fixed -b:a 64k -ac 2)
ff -f lavfi -i "$(video 160x120 1)" -f lavfi -i "$(tone 48000 1)" \
    -map 0:v -map 1:a "${mpeg2[@]}" "${exact[@]}" \
    -f mpegts mpeg2_mp2.ts
ff -f lavfi -i "$(video 160x120 1)" -f lavfi -i "$(tone 48000 1)" \
    -map 0:v -map 1:a "${mpeg2[@]}" "${exact[@]}" \
    -f vob mpeg2_mp2.mpg

# Audio-only formats that music collections keep: 24-bit FLAC (a quarter
# second: lossless is large), Opus in Ogg, raw AAC in ADTS frames.
ff -f lavfi -i "$(tone 48000 0.25)" \
    -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 -ac 2 \
    "${exact[@]}" \
    audio_24bit.flac
ff -f lavfi -i "$(tone 48000 1)" \
    -c:a libopus -b:a 32k -ac 2 \
    "${exact[@]}" \
    opus.ogg
ff -f lavfi -i "$(tone 44100 1)" \
    -c:a aac -b:a 64k -ac 2 \
    "${exact[@]}" \
    -f adts audio.aac

# A folder of numbered pictures as a camera writes them: 30 different
# 64x48 frames, IMG_00001.png to IMG_00030.png. By default the library takes
# such a folder for one picture sequence.
rm -rf numbered
mkdir numbered
ff -f lavfi -i "$(video 64x48 30)" -vf fps=1 -frames:v 30 -pix_fmt rgb24 \
    "${exact[@]}" -start_number 1 numbered/IMG_%05d.png

# An MP4 whose moov precedes a cut mdat, as an interrupted download leaves it.
head -c 3000 h264_aac.mp4 > truncated.mp4

# A name outside ASCII and outside the BMP (needs a UTF-16 surrogate pair).
cp h264_aac.mp4 'vidéo_日本_😀.mp4'

printf '%s\n' \
    'This is plain text, not media.' \
    'No container or codec parser should claim it.' > not_media.txt

# Containers whose clock was never set, as some devices and muxers write
# them: the library passes the clock's zero instant on as a date. Each file is
# a small one of ffmpeg's with its time fields overwritten in place. No ASF
# file carries the 1601 zero: the 32-bit Windows library misreads ASF dates
# before 1970 (the zero as 2009-04-22 19:24:48), so such a file would test
# that library, not the plugin; the test double carries that case.
rm -rf zero_clock
mkdir zero_clock
ff -f lavfi -i "$(video 176x144 1)" -c:v h263 "${exact[@]}" \
    -metadata creation_time="$stamp" -f 3gp zero_clock/dated.3gp
ff -f lavfi -i "$(video 160x120 1)" -c:v wmv2 "${exact[@]}" -f asf zero_clock/zero_1970.wmv
python3 - zero_clock <<'PY'
import os
import struct
import sys

folder = sys.argv[1]
SECONDS_1904_TO_1970 = 2082844800


def quicktime(source, target, boxes):
    """Sets the creation and modification times of version-0 `boxes` to
    the Unix epoch, counted from 1904 as QuickTime counts."""
    data = bytearray(open(source, "rb").read())
    for box in boxes:
        at = data.find(box)
        while at >= 0:
            if data[at + 4] == 0:
                struct.pack_into(">II", data, at + 8, SECONDS_1904_TO_1970, SECONDS_1904_TO_1970)
            at = data.find(box, at + 4)
    open(target, "wb").write(data)


dated = os.path.join(folder, "dated.3gp")
# Every clock at zero: no date anywhere.
quicktime(dated, os.path.join(folder, "zero_1970.3gp"), [b"mvhd", b"tkhd", b"mdhd"])
# The track's clocks at zero, the file's set: the file's date shows.
quicktime(dated, os.path.join(folder, "zero_track.3gp"), [b"tkhd", b"mdhd"])
os.remove(dated)
PY
