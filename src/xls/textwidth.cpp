/*
 * Adds up the advance widths of a text's characters, taking each from the first font in a
 * fontconfig-sorted list that has the character. One shared FontSystem holds the FreeType and
 * fontconfig handles, the opened faces and two levels of cache: font lists by family, size and
 * weight, and advances by character within a list. Faces and font sets stay open until the
 * FontSystem is destroyed, because the cached lists keep raw pointers to them.
 */
#include "xls/textwidth.h"

#include <QHash>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace hv::xls {

namespace {

constexpr double Dpi = 96;

struct Face {
    FT_Face face = nullptr;
    FcCharSet *charset = nullptr; // owned by the pattern list of its font
    bool embolden = false;
};

// The fonts of one family, size and weight: the chosen one first, then the fallbacks in order.
struct FontChoice {
    std::vector<Face> faces;
    QHash<char32_t, double> advances; // pixels
    double pixels = 0;
};

class FontSystem {
public:
    FontSystem()
    {
        // A failed start leaves a null handle, which measure() turns into nullopt.
        if (FT_Init_FreeType(&m_library) != 0)
            m_library = nullptr;
        m_config = FcInitLoadConfigAndFonts();
    }
    ~FontSystem()
    {
        // The lists go first because they point into the faces and font sets; the faces must be
        // closed before their library.
        m_choices.clear();
        for (FT_Face face : m_opened)
            FT_Done_Face(face);
        for (FcFontSet *set : m_sets)
            FcFontSetDestroy(set);
        if (m_library)
            FT_Done_FreeType(m_library);
        if (m_config)
            FcConfigDestroy(m_config);
    }

    std::optional<double> measure(const QString &text, const QString &family, double points, bool bold)
    {
        if (!m_library || !m_config)
            return std::nullopt;
        FontChoice *choice = choose(family, points, bold);
        if (!choice || choice->faces.empty())
            return std::nullopt;
        double width = 0;
        for (char32_t ch : text.toUcs4())
            width += advance(*choice, ch);
        return width;
    }

private:
    // Finds the cached list or builds it. A list that ends up without faces is cached too, so a
    // family that fails is not searched again.
    FontChoice *choose(const QString &family, double points, bool bold)
    {
        const Key key{family, points, bold};
        auto found = m_choices.find(key);
        if (found != m_choices.end())
            return found->second.get();
        auto choice = std::make_unique<FontChoice>();
        // 10 points give 10 * 96 / 72 = 13.33 pixels.
        choice->pixels = points * Dpi / 72;
        FcPattern *pattern = FcPatternCreate();
        const QByteArray name = family.toUtf8();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, choice->pixels);
        FcConfigSubstitute(m_config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcFontSet *set = FcFontSort(m_config, pattern, FcTrue, nullptr, &result);
        if (set) {
            m_sets.push_back(set);
            // The limit counts faces that opened, so a font that fails to load does not use up a
            // place.
            for (int i = 0; i < set->nfont && choice->faces.size() < 12; ++i) {
                FcPattern *font = FcFontRenderPrepare(m_config, pattern, set->fonts[i]);
                if (!font)
                    continue;
                FcChar8 *file = nullptr;
                int index = 0;
                FcBool embolden = FcFalse;
                FcCharSet *charset = nullptr;
                FcPatternGetString(font, FC_FILE, 0, &file);
                FcPatternGetInteger(font, FC_INDEX, 0, &index);
                FcPatternGetBool(font, FC_EMBOLDEN, 0, &embolden);
                // Taken from the sorted set, which m_sets keeps alive, and not from the prepared
                // pattern, which is destroyed at the end of this pass.
                FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset);
                FT_Face face = nullptr;
                if (file && FT_New_Face(m_library, reinterpret_cast<const char *>(file), index, &face) == 0) {
                    // FreeType counts in 64ths of a point, so 10 points are passed as 640; width 0
                    // means the same as the height.
                    FT_Set_Char_Size(face, 0, FT_F26Dot6(points * 64), FT_UInt(Dpi), FT_UInt(Dpi));
                    m_opened.push_back(face);
                    choice->faces.push_back({face, charset, embolden == FcTrue});
                }
                FcPatternDestroy(font);
            }
        }
        FcPatternDestroy(pattern);
        return m_choices.emplace(key, std::move(choice)).first->second.get();
    }

    double advance(FontChoice &choice, char32_t ch)
    {
        auto cached = choice.advances.constFind(ch);
        if (cached != choice.advances.constEnd())
            return *cached;
        // Stays negative until some face supplies the character.
        double width = -1;
        for (const Face &face : choice.faces) {
            if (face.charset && !FcCharSetHasChar(face.charset, ch))
                continue;
            // Index 0 is the font's missing-glyph shape, so the search moves on to the next face.
            const FT_UInt glyph = FT_Get_Char_Index(face.face, ch);
            if (glyph == 0 || FT_Load_Glyph(face.face, glyph, FT_LOAD_DEFAULT) != 0)
                continue;
            // The advance comes in 64ths of a pixel: 448 is 7 pixels.
            width = face.face->glyph->advance.x / 64.0;
            if (face.embolden)
                width += choice.pixels / 24; // synthetic bold is drawn wider by this much
            break;
        }
        if (width < 0) // no font has it: a full-width box
            width = choice.pixels;
        choice.advances.insert(ch, width);
        return width;
    }

    FT_Library m_library = nullptr;
    FcConfig *m_config = nullptr;
    std::vector<FcFontSet *> m_sets;
    std::vector<FT_Face> m_opened;
    using Key = std::tuple<QString, double, bool>;
    std::map<Key, std::unique_ptr<FontChoice>> m_choices;
};

} // namespace

std::optional<double> measuredTextPixels(const QString &text, const QString &family, double points, bool bold)
{
    // The caches and each face's single glyph slot are changed while measuring, so calls from
    // several threads must take turns.
    static std::mutex lock;
    static FontSystem fonts;
    const std::lock_guard<std::mutex> guard(lock);
    return fonts.measure(text, family, points, bold);
}

} // namespace hv::xls
