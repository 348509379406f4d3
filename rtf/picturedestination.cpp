#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rtf/bounds.h"
#include "rtf/destinations.h"
#include "rtf/emitter.h"

namespace rtf {

namespace {
constexpr std::array<int8_t, 256> makeHexTable()
{
    std::array<int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<size_t>(c)] = static_cast<int8_t>(c - 'A' + 10);
    return t;
}
constexpr std::array<int8_t, 256> kHex = makeHexTable();

#if defined(__SSE2__)
// Whether the sixteen bytes at p are hex digits; the eight bytes they spell
// then written to out.
bool sixteenHexDigits(const char* p, uint8_t* out)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF)
        return false;
    const __m128i values = _mm_or_si128(_mm_and_si128(isDigit, digit),
                                        _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
    // Each pair, as 16 bits with the first digit low: first * 16 + second.
    const __m128i bytePairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0xFF)), 4),
                                           _mm_srli_epi16(values, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytePairs, bytePairs));
    return true;
}
#endif

}  // namespace

void PictureDestination::begin(Context& ctx)
{
    (void)ctx;
    m_picture = Picture{};
    m_data.clear();
    m_highNibble = -1;
}

void PictureDestination::end(Context& ctx)
{
    // A trailing odd digit is dropped: half a byte is no data.
    m_picture.data = std::span<const uint8_t>(m_data.data(), m_data.size());
    if (!ctx.state->hidden)
        ctx.out->picture(m_picture, ctx.state->chars, ctx.state->para.format.tableLevel);
    m_picture.data = {};
    m_data.clear();
    if (m_data.capacity() > (size_t(1) << 24))
        m_data.shrink_to_fit();
}

void PictureDestination::word(Context& ctx, const ControlWord& cw, bool hasParam, int32_t param)
{
    (void)ctx;
    (void)hasParam;
    switch (cw.id) {
    case Word::Pngblip: m_picture.kind = PictureKind::Png; break;
    case Word::Jpegblip: m_picture.kind = PictureKind::Jpeg; break;
    case Word::Emfblip: m_picture.kind = PictureKind::Emf; break;
    case Word::Wmetafile: m_picture.kind = PictureKind::Wmf; break;
    case Word::Macpict: m_picture.kind = PictureKind::MacPict; break;
    case Word::Dibitmap: m_picture.kind = PictureKind::Dib; break;
    case Word::Wbitmap: m_picture.kind = PictureKind::Bitmap; break;
    case Word::Pmmetafile: m_picture.kind = PictureKind::Unknown; break;
    case Word::Picw: m_picture.widthPixels = bounds::clampExtent(param); break;
    case Word::Pich: m_picture.heightPixels = bounds::clampExtent(param); break;
    case Word::Picwgoal: m_picture.goalWidthTwips = bounds::clampExtent(param); break;
    case Word::Pichgoal: m_picture.goalHeightTwips = bounds::clampExtent(param); break;
    case Word::Picscalex:
        m_picture.scaleXPercent = param > 0 ? std::min(param, bounds::MaxScalePercent) : 100;
        break;
    case Word::Picscaley:
        m_picture.scaleYPercent = param > 0 ? std::min(param, bounds::MaxScalePercent) : 100;
        break;
    default: break;
    }
}

void PictureDestination::rawText(Context& ctx, std::string_view bytes)
{
    (void)ctx;
    // Room for this line's bytes, made by doubling: room made for exactly
    // one more line moved the whole picture for each of its lines.
    const size_t needed = m_data.size() + bytes.size() / 2 + 1;
    if (needed > m_data.capacity())
        m_data.reserve(std::max(needed, 2 * m_data.capacity()));
    const size_t old = m_data.size();
    m_data.resize(old + bytes.size() / 2 + 1);
    uint8_t* out = m_data.data() + old;
    // Hex digits in pairs; anything else (blanks, stray letters) is passed
    // over, and a pair may straddle a line end.
    int high = m_highNibble;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
#if defined(__SSE2__)
        // A picture's lines are long runs of digits: sixteen at a time.
        if (high < 0 && end - p >= 16 && sixteenHexDigits(p, out)) {
            p += 16;
            out += 8;
            continue;
        }
#endif
        const int v = kHex[static_cast<uint8_t>(*p++)];
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            *out++ = static_cast<uint8_t>(high * 16 + v);
            high = -1;
        }
    }
    m_data.resize(static_cast<size_t>(out - m_data.data()));
    m_highNibble = high;
}

void PictureDestination::binary(Context& ctx, std::string_view bytes)
{
    (void)ctx;
    m_data.insert(m_data.end(), bytes.begin(), bytes.end());
}

}  // namespace rtf
