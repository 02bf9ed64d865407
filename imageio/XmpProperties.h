#pragma once

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The simple properties of chosen namespaces in XMP packets, read by an XML parser (expat) in one pass
// over the text: the attributes of any element (rdf:Description's, usually) and the text of elements that
// hold only text, under whatever prefix each namespace is bound to. A packet that is not well-formed XML
// keeps the values read before the fault; a document type declaration (which XMP never has) ends the
// packet's reading there.
struct XmpProperties {
    using Key = std::pair<std::string, std::string>; // namespace URI, local name
    // The first value met, of the first packet that has it.
    std::map<Key, std::string> values;
    // The items of properties whose value is an RDF container (rdf:Seq, rdf:Bag, rdf:Alt) of simple
    // values, in order: per-channel numbers, say. Items of every packet that has the property.
    std::map<Key, std::vector<std::string>> lists;
    // The read attributes of each element that has some, in document order: the members of the
    // structures of a list (a container directory's items, say).
    std::vector<std::map<Key, std::string>> attributeSets;
    // Faults of the packets' XML, for standard error; empty when every packet was well-formed.
    std::vector<std::string> problems;

    std::optional<std::string> value(const std::string& namespaceUri, const std::string& name) const;
};

// Reads the packets in turn. `cancel`, when given and set, makes the reading throw DecodeCancelled
// between blocks of text.
XmpProperties readXmpProperties(const std::vector<std::string>& packets,
                                const std::vector<std::string>& namespaceUris,
                                const std::atomic<bool>* cancel = nullptr);
