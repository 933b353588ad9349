// One rendering of a subscription: its data files are loaded into one data
// document, its XSL template is run over them and the result is written as
// the subscription's HTML page. The files are named from a radix (folder and
// subscription name): "<radix>.<source>.xml", "<radix>.xsl", "<radix>.html".
// The ErrorState holds the result: any error means the rendering failed,
// though several of them still leave a page written.
#pragma once

#include "feedloom/pipeline/PictureEntry.h"
#include "feedloom/pipeline/XslRenderer.h"
#include "foundation/core/ErrorState.h"
#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"
#include "foundation/xml/XmlParser.h"

#include <cstdint>

namespace feedloom {

enum : int32_t {
    RENDERING_ERROR_NO_RADIX = 88,
    RENDERING_ERROR_NO_DATA = 89,
    RENDERING_ERROR_DATA_UNREADABLE = 90,
    RENDERING_ERROR_TEMPLATE = 91,
    RENDERING_ERROR_TEMPLATE_FATAL = 92,
    RENDERING_ERROR_EXECUTION = 93,
    RENDERING_ERROR_EXECUTION_FATAL = 94,
    RENDERING_ERROR_WRITE = 95,

    RENDERING_WARNING_PART_OF_DATA = 40,
};

class XslRenderingEngine final : public foundation::ErrorState {
public:
    XslRenderingEngine();
    ~XslRenderingEngine();
    XslRenderingEngine(const XslRenderingEngine&) = delete;
    XslRenderingEngine& operator=(const XslRenderingEngine&) = delete;

    void setRadix(const foundation::String& radix);
    // Adds "<radix>.<name>.xml"; error 88 without a radix.
    void addDataSource(const foundation::String& name);
    // The caller's picture list and the address of the template.
    void setBaseUrl(foundation::Storage<PictureEntry>* images, const foundation::String& address);
    void render();

    XslRenderer& renderer() { return renderer_; }
    foundation::XmlParser& dataDocument() { return data_; }
    const foundation::Storage<foundation::String>& dataSources() const { return sources_; }

private:
    // radix + suffix, in the radix's encoding.
    foundation::String pathWith(const foundation::String& suffix) const;

    foundation::XmlParser data_;
    XslRenderer renderer_;
    foundation::String radix_;
    foundation::Storage<foundation::String> sources_;
};

} // namespace feedloom
