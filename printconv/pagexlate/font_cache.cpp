/*
 * Keeps realised fonts and TrueType answers so that repeated requests skip the platform's search.
 * Each map is looked up first and filled on a miss, and a full map is emptied before the new entry
 * goes in.
 */
#include "printconv/pagexlate/font_cache.h"

namespace printconv {

const platform::Font* FontCache::realise(const platform::LogicalFont& request) {
    Key key{request.height,        request.width,   request.escapement,     request.orientation,
            request.weight,        request.italic,  request.charSet,        request.outPrecision,
            request.clipPrecision, request.quality, request.pitchAndFamily, request.faceName};
    if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second.get();
    // This destroys the cached fonts, which is why a pointer from an earlier call must not be
    // kept.
    if (fonts_.size() >= MAX_FONTS) fonts_.clear();
    auto& slot = fonts_[std::move(key)];
    slot = platform::Font::create(request);
    return slot.get();
}

std::optional<bool> FontCache::face_is_truetype(std::string_view faceName) {
    if (const auto found = trueTypeFaces_.find(faceName); found != trueTypeFaces_.end())
        return found->second;
    if (trueTypeFaces_.size() >= MAX_FONTS) trueTypeFaces_.clear();
    // An empty optional is stored like any other answer, so it is not asked for again while
    // cached.
    return trueTypeFaces_[std::string(faceName)] = platform::face_is_truetype(faceName);
}

const platform::Font* realise_font(FontCache* cache, const platform::LogicalFont& request,
                                   std::unique_ptr<platform::Font>& owned) {
    if (cache) return cache->realise(request);
    owned = platform::Font::create(request);
    return owned.get();
}

}  // namespace printconv
