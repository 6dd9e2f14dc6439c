/*
 * Builds the XML of a SOAP request and reads the variables out of a SOAP response. A TSOAPVariable
 * pairs a name with a typed value; arrays and records hold variable lists of their own, so GetXML,
 * GetDebugText and LoadFromXML recurse through the tree. Going out, TSOAPRequest wraps a command
 * and its parameters in an envelope. Coming in, TSOAPResponse walks down to the Result element and
 * LoadVariables turns its children into the command's parameters.
 */
#include "quorvane/core/mini_soap.h"

#include <charconv>

namespace quorvane {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Tags and attributes are looked up by this joined form, full namespace and local name, rather
// than by a prefix such as "xsi".
std::string nsName(std::string_view ns, std::string_view local) {
    std::string s(ns);
    s += ':';
    s += local;
    return s;
}

int32_t readDecimal(const std::string& text) {
    int32_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts a minus but no plus, so "+42" needs its sign skipped. Empty text, blanks,
    // trailing characters as in "42x" and values outside 32 bits, such as 2147483648, all throw.
    if (first != last && *first == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    if (first == last || ec != std::errc() || end != last)
        throw ESOAPConversionError("'" + text + "' is not a valid integer value");
    return value;
}

bool isIntType(const std::string& type) {
    return type == "xsd:int" || type == nsName(kXmlSchemaNs, "int");
}

bool isStringType(const std::string& type) {
    return type == "xsd:string" || type == nsName(kXmlSchemaNs, "string");
}

// Every CR LF of the nested debug text indented with "   ->".
std::string nestedDebugText(const TSOAPVariableList& list) {
    std::string text = list.GetDebugText();
    std::string out;
    size_t at = 0;
    for (;;) {
        auto next = text.find(kCrLf, at);
        if (next == std::string::npos) break;
        out.append(text, at, next - at);
        out += "\r\n   ->";
        at = next + kCrLf.size();
    }
    // GetDebugText ends each variable with CR LF, so this tail is empty and the result ends in an
    // arrow: A and B give "A", "   ->B" and "   ->" on three lines. Each further level of nesting
    // adds another arrow.
    out.append(text, at);
    return out;
}

}  // namespace

std::string TSOAPDataType::TypeAttributes() const {
    return "xsi:type=\"" + TypeName + "\"";
}

std::string TSOAPInteger::ValueXML() const {
    return std::to_string(Value);
}

std::string TSOAPString::ValueXML() const {
    return XMLEscape(Value);
}

std::string TSOAPArray::ValueXML() const {
    return Items.GetXML();
}

std::string TSOAPArray::TypeAttributes() const {
    // The count is taken when the XML is built, so items added later are included: three integers
    // give arrayType "xsd:int[3]".
    return TSOAPDataType::TypeAttributes() + " SOAP-ENC:arrayType=\"" + ElementType + "[" +
           std::to_string(Items.Count()) + "]\"";
}

std::string TSOAPArray::DebugText() const {
    return nestedDebugText(Items);
}

std::string TSOAPRecord::ValueXML() const {
    return Fields.GetXML();
}

std::string TSOAPRecord::DebugText() const {
    return nestedDebugText(Fields);
}

// The list takes ownership. A null pointer must not be added, because the other methods
// dereference each item unchecked.
size_t TSOAPVariableList::Add(std::unique_ptr<TSOAPVariable> variable) {
    items_.push_back(std::move(variable));
    return items_.size() - 1;
}

// Gives the first match, compared with case. The list keeps ownership, so the pointer is good only
// while the item stays in it.
TSOAPVariable* TSOAPVariableList::FindByName(std::string_view name) const {
    for (const auto& v : items_)
        if (v->Name == name) return v.get();
    return nullptr;
}

std::string TSOAPVariableList::GetXML() const {
    std::string xml;
    for (const auto& v : items_) xml += v->GetXML();
    return xml;
}

std::string TSOAPVariableList::GetDebugText() const {
    std::string text;
    for (const auto& v : items_) {
        text += v->GetDebugText();
        text += kCrLf;
    }
    return text;
}

std::unique_ptr<TSOAPVariable> TSOAPVariable::CreateInteger(std::string name, int32_t value) {
    return std::make_unique<TSOAPVariable>(std::move(name), std::make_unique<TSOAPInteger>(value));
}

std::unique_ptr<TSOAPVariable> TSOAPVariable::CreateString(std::string name, std::string value) {
    return std::make_unique<TSOAPVariable>(std::move(name),
                                           std::make_unique<TSOAPString>(std::move(value)));
}

std::string TSOAPVariable::GetXML() const {
    // A variable without a value vanishes from the XML, whereas GetDebugText shows it as "name []
    // = ()".
    if (!Value) return {};
    std::string xml = "<" + Name;
    auto attributes = Value->TypeAttributes();
    if (!attributes.empty()) xml += " " + attributes;
    xml += ">" + Value->ValueXML() + "</" + Name + ">";
    return xml;
}

std::string TSOAPVariable::GetDebugText() const {
    return Name + " [" + (Value ? Value->TypeName : std::string()) + "] = (" +
           (Value ? Value->DebugText() : std::string()) + ")";
}

// Replaces the name and value from a tag. The array attribute is tested first, since an array may
// carry a plain type attribute as well, as TypeAttributes shows. False means a malformed array
// type; a bad integer throws instead.
bool TSOAPVariable::LoadFromXML(const TXMLTag& tag) {
    Name = tag.Name;
    Value.reset();
    const auto arrayTypeName = nsName(kSoapEncodingNs, "arrayType");
    bool hasArrayType = false;
    for (size_t i = 0; i < tag.Attributes.Count(); ++i)
        if (tag.Attributes[i].Name == arrayTypeName) hasArrayType = true;
    if (hasArrayType) {
        auto arrayType = GetPairValue(tag.Attributes, arrayTypeName);
        auto open = arrayType.find('[');
        if (open == std::string::npos || arrayType.empty() || arrayType.back() != ']') return false;
        // For "xsd:int[3]" open is 7 and the size 10, so one character, "3", is taken. The check
        // for a closing bracket keeps this length from going below zero.
        auto count = arrayType.substr(open + 1, arrayType.size() - open - 2);
        // The count must be plain digits, so "[]" and "[2,3]" fail, but it is not compared with
        // the number of children; all of them are loaded.
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) return false;
        auto type = arrayType.substr(0, open);
        std::unique_ptr<TSOAPArray> array;
        if (isIntType(type)) {
            array = std::make_unique<TSOAPArray>("xsd:int");
            for (const auto& child : tag.Children)
                array->Items.Add(TSOAPVariable::CreateInteger("i", readDecimal(child->Text)));
        } else if (isStringType(type)) {
            array = std::make_unique<TSOAPArray>("xsd:string");
            for (const auto& child : tag.Children)
                array->Items.Add(TSOAPVariable::CreateString("i", child->Text));
        } else {
            array = std::make_unique<TSOAPArray>(type);
            for (const auto& child : tag.Children) {
                // With any other element type each child is read as a record, its own children
                // becoming the fields. The child's tag name is replaced by "i".
                auto record = std::make_unique<TSOAPRecord>();
                LoadVariables(record->Fields, *child);
                array->Items.Add(std::make_unique<TSOAPVariable>("i", std::move(record)));
            }
        }
        Value = std::move(array);
        return true;
    }
    const auto typeName = nsName(kXmlSchemaInstanceNs, "type");
    bool hasType = false;
    for (size_t i = 0; i < tag.Attributes.Count(); ++i)
        if (tag.Attributes[i].Name == typeName) hasType = true;
    if (hasType) {
        auto type = GetPairValue(tag.Attributes, typeName);
        if (isIntType(type))
            Value = std::make_unique<TSOAPInteger>(readDecimal(tag.Text));
        else if (isStringType(type))
            Value = std::make_unique<TSOAPString>(tag.Text);
        // A type that is neither integer nor string leaves Value null but still counts as loaded,
        // so the variable stays in the list by name.
        return true;
    }
    Value = std::make_unique<TSOAPString>(tag.Text);
    return true;
}

bool LoadVariables(TSOAPVariableList& list, const TXMLTag& tag) {
    for (const auto& child : tag.Children) {
        auto variable = std::make_unique<TSOAPVariable>();
        // A child that fails to load is left out and the rest go on; only an exception stops the
        // loop. Variables are added to what the list already holds.
        if (variable->LoadFromXML(*child)) list.Add(std::move(variable));
    }
    return true;
}

std::string TSOAPCommand::GetXML() const {
    return "<ns1:" + MethodName + " xmlns:ns1=\"" + ServiceName + "\">" + Parameters.GetXML() +
           "</ns1:" + MethodName + ">";
}

std::string TSOAPRequest::GetXML() const {
    std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    // The xsd, xsi and SOAP-ENC prefixes declared on the envelope are the ones TypeAttributes and
    // the type names use further in.
    xml += "<SOAP-ENV:Envelope SOAP-ENV:encodingStyle=\"";
    xml += kSoapEncodingNs;
    xml += "\" xmlns:SOAP-ENV=\"";
    xml += kSoapEnvelopeNs;
    xml += "\" xmlns:xsd=\"";
    xml += kXmlSchemaNs;
    xml += "\" xmlns:xsi=\"";
    xml += kXmlSchemaInstanceNs;
    xml += "\" xmlns:kivo=\"" + GatewayNamespace + "\" xmlns:SOAP-ENC=\"";
    xml += kSoapEncodingNs;
    xml += "\"><SOAP-ENV:Body>";
    if (Command) xml += Command->GetXML();
    xml += "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return xml;
}

bool TSOAPResponse::LoadFromXML(std::string_view text) {
    auto root = ParseXML(text);
    if (!root) return false;
    // The envelope is sought among the root's children, so the root stands one level above it.
    auto* envelope = root->FindChild(nsName(kSoapEnvelopeNs, "Envelope"));
    if (!envelope) return false;
    auto* body = envelope->FindChild(nsName(kSoapEnvelopeNs, "Body"));
    if (!body || body->Children.empty()) return false;
    const TXMLTag& response = *body->Children.front();
    // A reply whose first body element has no Result child is refused before Command is touched.
    auto* result = response.FindChild("Result");
    if (!result) return false;
    Command->MethodName = response.Name;
    try {
        return LoadVariables(Command->Parameters, *result);
    } catch (const ESOAPConversionError&) {
        // Drops the variables read before the bad number, so a failed load leaves no partial
        // parameters; MethodName keeps its new value.
        Command->Parameters.Clear();
        return false;
    }
}

}  // namespace quorvane
