#include "printconv/pagexlate/font_cache.h"

namespace printconv {

const platform::Font* FontCache::realise(const platform::LogicalFont& request) {
    Key key{request.height,        request.width,   request.escapement,     request.orientation,
            request.weight,        request.italic,  request.charSet,        request.outPrecision,
            request.clipPrecision, request.quality, request.pitchAndFamily, request.faceName};
    if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second.get();
    if (fonts_.size() >= MAX_FONTS) fonts_.clear();
    auto& slot = fonts_[std::move(key)];
    slot = platform::Font::create(request);
    return slot.get();
}

const platform::Font* realise_font(FontCache* cache, const platform::LogicalFont& request,
                                   std::unique_ptr<platform::Font>& owned) {
    if (cache) return cache->realise(request);
    owned = platform::Font::create(request);
    return owned.get();
}

}  // namespace printconv
