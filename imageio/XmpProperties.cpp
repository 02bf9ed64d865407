#include "XmpProperties.h"

#include "DecodeControl.h"
#include "FormatString.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// No property read here holds more (numbers, GUIDs, a projection's name); longer text is cut.
constexpr std::size_t longestValue = 256;
const char rdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
// No packet is taken to hold more list items or attribute sets than this; the rest are ignored.
constexpr std::size_t mostItems = 4096;
// The text is handed to the parser in blocks of this size, with a look at the cancel flag before each.
constexpr std::size_t blockBytes = 1 << 16;

struct FreeParser {
    void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};

std::string cut(const XML_Char* text, std::size_t length) {
    return std::string(text, std::min(length, longestValue));
}

// Reads one packet after another into `properties`.
class PacketReader {
public:
    PacketReader(XmpProperties& into, const std::vector<std::string>& namespaceUris)
        : properties(into), uris(namespaceUris) {}

    void read(const std::string& packet, const std::atomic<bool>* cancel) {
        const std::unique_ptr<XML_ParserStruct, FreeParser> owner(XML_ParserCreate(nullptr));
        if (!owner) throw std::bad_alloc();
        parser = owner.get();
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, startElement, endElement);
        XML_SetCharacterDataHandler(parser, characters);
        XML_SetStartDoctypeDeclHandler(parser, startDoctype);
        depth = 0;
        textDepth = 0;
        itemDepth = 0;
        openProperties.clear();
        bindings.clear();
        scopes.clear();
        rootClosed = false;
        doctype = false;
        for (std::size_t at = 0;;) {
            if (cancel && cancel->load(std::memory_order_relaxed)) throw DecodeCancelled();
            const std::size_t size = std::min(blockBytes, packet.size() - at);
            const bool last = at + size == packet.size();
            if (XML_Parse(parser, packet.data() + at, static_cast<int>(size), last) != XML_STATUS_OK) {
                noteFault();
                return;
            }
            if (last) return;
            at += size;
        }
    }

private:
    void noteFault() {
        // Padding after the packet's root element (zero bytes, say) takes nothing away.
        if (rootClosed) return;
        const unsigned long line = XML_GetCurrentLineNumber(parser);
        properties.problems.push_back(
            doctype
                ? formatString("XMP metadata ignored from line %d on: it declares a document type", line)
                : formatString("XMP metadata is not well-formed XML (line %d: %s); what follows is ignored",
                               line, XML_ErrorString(XML_GetErrorCode(parser))));
    }

    // The namespace URI and local name of a prefixed name ("prefix:local"), when its prefix is bound to
    // one of the namespaces read. Prefixes are resolved here rather than by expat, which refuses a whole
    // packet over one unbound prefix.
    std::optional<XmpProperties::Key> resolved(const XML_Char* name) const {
        const XML_Char* colon = std::strchr(name, ':');
        if (!colon) return std::nullopt;
        const std::string prefix(name, colon);
        const auto binding = std::find_if(bindings.rbegin(), bindings.rend(),
                                          [&](const auto& bound) { return bound.first == prefix; });
        if (binding == bindings.rend()) return std::nullopt;
        return std::make_pair(binding->second, std::string(colon + 1));
    }
    std::optional<XmpProperties::Key> wanted(const XML_Char* name) const {
        std::optional<XmpProperties::Key> key = resolved(name);
        if (!key || std::find(uris.begin(), uris.end(), key->first) == uris.end()) return std::nullopt;
        return key;
    }
    bool isListItem(const XML_Char* name) const {
        const std::optional<XmpProperties::Key> key = resolved(name);
        return key && key->first == rdfNamespace && key->second == "li";
    }

    static void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
        PacketReader& reader = *static_cast<PacketReader*>(data);
        ++reader.depth;
        // An element inside a property makes it a structure, not a simple value.
        reader.textDepth = 0;
        reader.itemDepth = 0;
        reader.scopes.push_back(reader.bindings.size());
        for (const XML_Char** attribute = attributes; attribute[0]; attribute += 2)
            if (std::strncmp(attribute[0], "xmlns:", 6) == 0)
                reader.bindings.emplace_back(attribute[0] + 6, attribute[1]);
        std::map<XmpProperties::Key, std::string> attributeSet;
        for (const XML_Char** attribute = attributes; attribute[0]; attribute += 2)
            if (auto key = reader.wanted(attribute[0])) {
                const std::string value = cut(attribute[1], std::strlen(attribute[1]));
                reader.properties.values.emplace(*key, value);
                attributeSet.emplace(std::move(*key), value);
            }
        if (!attributeSet.empty() && reader.properties.attributeSets.size() < mostItems)
            reader.properties.attributeSets.push_back(std::move(attributeSet));
        if (auto key = reader.wanted(name)) {
            reader.textKey = *key;
            reader.textDepth = reader.depth;
            reader.text.clear();
            reader.openProperties.emplace_back(std::move(*key), reader.depth);
        } else if (!reader.openProperties.empty() && reader.isListItem(name)) {
            reader.itemDepth = reader.depth;
            reader.text.clear();
        }
    }

    static void XMLCALL endElement(void* data, const XML_Char*) {
        PacketReader& reader = *static_cast<PacketReader*>(data);
        if (reader.textDepth == reader.depth) {
            reader.properties.values.emplace(reader.textKey, reader.text);
            reader.textDepth = 0;
        }
        if (reader.itemDepth == reader.depth) {
            std::vector<std::string>& items = reader.properties.lists[reader.openProperties.back().first];
            if (items.size() < mostItems) items.push_back(reader.text);
            reader.itemDepth = 0;
        }
        if (!reader.openProperties.empty() && reader.openProperties.back().second == reader.depth)
            reader.openProperties.pop_back();
        reader.bindings.resize(reader.scopes.back());
        reader.scopes.pop_back();
        if (--reader.depth == 0) reader.rootClosed = true;
    }

    static void XMLCALL characters(void* data, const XML_Char* text, int length) {
        PacketReader& reader = *static_cast<PacketReader*>(data);
        const bool gathering = reader.textDepth == reader.depth || reader.itemDepth == reader.depth;
        if (!gathering || reader.text.size() >= longestValue) return;
        reader.text += cut(text, std::min<std::size_t>(length, longestValue - reader.text.size()));
    }

    static void XMLCALL startDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        PacketReader& reader = *static_cast<PacketReader*>(data);
        reader.doctype = true;
        XML_StopParser(reader.parser, XML_FALSE);
    }

    XmpProperties& properties;
    const std::vector<std::string>& uris;
    XML_Parser parser = nullptr;
    int depth = 0;
    bool rootClosed = false;
    bool doctype = false;
    // The prefixes bound by the open elements (prefix, URI), innermost last, and how many each element
    // found bound when it opened.
    std::vector<std::pair<std::string, std::string>> bindings;
    std::vector<std::size_t> scopes;
    // The property element whose text is gathered, at depth textDepth; none when textDepth is 0.
    std::pair<std::string, std::string> textKey;
    int textDepth = 0;
    // The list item whose text is gathered (an rdf:li of a read property), at depth itemDepth; none at 0.
    int itemDepth = 0;
    std::string text;
    // The read properties' elements that are open, with their depths, innermost last.
    std::vector<std::pair<XmpProperties::Key, int>> openProperties;
};

} // namespace

std::optional<std::string> XmpProperties::value(const std::string& namespaceUri,
                                                const std::string& name) const {
    const auto found = values.find({namespaceUri, name});
    if (found == values.end()) return std::nullopt;
    return found->second;
}

XmpProperties readXmpProperties(const std::vector<std::string>& packets,
                                const std::vector<std::string>& namespaceUris,
                                const std::atomic<bool>* cancel) {
    XmpProperties properties;
    PacketReader reader(properties, namespaceUris);
    for (const std::string& packet : packets)
        if (!packet.empty()) reader.read(packet, cancel);
    return properties;
}
