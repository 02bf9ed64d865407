/*
 * Turns GLSL files into linked programs and sets their uniforms. Construction creates the GL
 * objects and then goes through rebuild, which has the files read, their includes expanded, the
 * stages compiled and the program linked. The public members program, vertexShader and
 * fragmentShader hold the variant selected by variantDefines, while the others wait in
 * otherVariants under their own lines. The GL context must be current throughout, destruction
 * included. The uniform setters act on the program in use, so bind or bindVariant comes before
 * them.
 */
#include "Shader.h"

#include "FormatString.h"
#include "GLCheck.h"

#include <QCoreApplication>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace {

// Chosen on the first compilation of the process; the context's version does not change after that.
// GLSL 1.20 programs get explicit texture levels in the fragment stage where the driver offers them.
const std::string& versionLine() {
    // A version string starting "2.1" gives 21 and GLSL 1.20, one starting "3.0" gives 30 and GLSL
    // 1.30. If glVersionNumber throws, the static stays uninitialised and the next compilation
    // tries again.
    static const std::string line =
        glVersionNumber() <= 29
            ? std::string("#version 120\n") +
                  (GLEW_ARB_shader_texture_lod ? "#extension GL_ARB_shader_texture_lod : enable\n" : "")
            : "#version 130\n";
    return line;
}

std::string applicationDirectory() {
    return QCoreApplication::applicationDirPath().toUtf8().toStdString();
}

std::string joinPath(const std::string& directory, const std::string& file) {
    return (boost::filesystem::path(directory) / file).string();
}

bool isSuccessMessage(const std::string& log) {
    static const char* const successPrefixes[] = {
        "Vertex shader was successfully compiled to run on hardware.",
        "Fragment shader was successfully compiled to run on hardware.",
        "Fragment shader(s) linked, vertex shader(s) linked.",
        "Fragment shader(s) linked.",
        "Fragment shader(s) linked, no vertex shader(s) defined.",
        "Vertex shader(s) linked, fragment shader(s) linked.",
        "No errors.",
    };
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // without scanning the log.
    for (const char* prefix : successPrefixes)
        if (log.rfind(prefix, 0) == 0) return true;
    return false;
}

// Prints the info log of a shader or program object unless it is empty or a driver's success note.
void printInfoLog(GLuint object, const std::string& label) {
    // Shaders and programs have separate query functions, and asking with the wrong one raises a
    // GL error.
    const bool isShader = glIsShader(object) == GL_TRUE;
    GLint length = 0;
    if (isShader)
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating null, so 1 still means an empty log.
    if (length <= 1) return;
    std::vector<char> buffer(static_cast<std::size_t>(length));
    GLsizei written = 0;
    if (isShader)
        glGetShaderInfoLog(object, length, &written, buffer.data());
    else
        glGetProgramInfoLog(object, length, &written, buffer.data());
    const std::string log(buffer.data(), static_cast<std::size_t>(std::max(written, 0)));
    if (log.empty() || isSuccessMessage(log)) return;
    std::cerr << formatString("Errors in shader '%s':\n%s\n", label, log);
}

bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Adds the name of every "uniform <type> <name>" declaration in source, whatever preprocessor
// conditions surround it.
void collectUniformNames(const std::string& source, std::set<std::string>& names) {
    const std::string keyword = "uniform";
    for (std::size_t at = source.find(keyword); at != std::string::npos; at = source.find(keyword, at + 1)) {
        // Skips a match at the end of a longer word, as in "myuniform".
        if (at > 0 && isNameCharacter(source[at - 1])) continue;
        std::size_t i = at + keyword.size();
        // For "uniform vec3 gain;" the words become "vec3" and "gain", the semicolon ending the
        // second.
        std::string words[2];
        for (std::string& word : words) {
            while (i < source.size() && std::isspace(static_cast<unsigned char>(source[i])))
                ++i;
            while (i < source.size() && isNameCharacter(source[i]))
                word += source[i++];
        }
        if (!words[0].empty() && !words[1].empty()) names.insert(words[1]);
    }
}

// The text with each line '#include "name"' replaced by the whole file of that name in directory (which
// may include others in turn; GLSL itself has no such directive).
std::string withIncludes(const std::string& text, const std::string& directory, int depth = 0) {
    const std::string directive = "#include \"";
    std::string result;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        // On a line shorter than the directive the search starts past the end, which is allowed
        // and finds nothing.
        const std::size_t nameEnd = line.find('"', directive.size());
        if (line.rfind(directive, 0) == 0 && nameEnd != std::string::npos) {
            // The stage's own file has depth 0 and inclusions may nest eight deep; without the
            // limit a file that includes itself would recurse without end.
            if (depth >= 8) throw std::runtime_error(formatString("Shader files include each other: '%s'", line));
            const std::string name = line.substr(directive.size(), nameEnd - directive.size());
            result += withIncludes(readFile(joinPath(directory, name)), directory, depth + 1) + "\n";
        } else {
            // The newline is added even to a last line that had none, so the text joined after it
            // starts on a line of its own.
            result += line + "\n";
        }
        lineStart = lineEnd + 1;
    }
    return result;
}

// Compiles the stage from its file after the version line, the preamble and stdlib.frag, with the files
// they include; returns the source text that was compiled.
std::string compileStage(GLuint shader, const std::string& path, std::string preamble) {
    const std::string& version = versionLine();
    // Being set is enough, whatever the value. The preamble is a copy, so the addition stays
    // within this call.
    if (std::getenv("USE_ARRAY_TEXTURE")) preamble += "#define USE_ARRAY_TEXTURE\n";
    // Read before the stage's own file, so that when both are missing the error names stdlib.frag.
    const std::string directory = boost::filesystem::path(path).parent_path().string();
    const std::string library = withIncludes(readFile(joinPath(directory, "stdlib.frag")), directory);
    const std::string source = withIncludes(readFile(path), directory);
    // GL joins the pieces in this order: #version has to precede all other code, and the defines
    // have to precede the files whose conditions test them.
    const char* pieces[] = {version.c_str(), preamble.c_str(), library.c_str(), source.c_str()};
    glShaderSource(shader, 4, pieces, nullptr);
    glCompileShader(shader);
    printInfoLog(shader, path);
    return library + source;
}

} // namespace

Shader::Shader(const std::string& shaderName, const std::string& shaderPreamble)
    : Shader(applicationDirectory(), shaderName, shaderPreamble) {}

Shader::Shader(const std::string& directory, const std::string& shaderName, const std::string& shaderPreamble)
    : vertexPath(joinPath(directory, shaderName + ".vert")),
      fragmentPath(joinPath(directory, shaderName + ".frag")), name(shaderName), preamble(shaderPreamble) {
    try {
        // Whether there is a vertex stage is settled here: rebuild and bindVariant go by
        // vertexShader being non-zero, so a .vert file added later is not picked up.
        createObjects(boost::filesystem::exists(boost::filesystem::path(vertexPath)));
        rebuild();
    } catch (...) {
        // The destructor does not run for a failed construction.
        release();
        throw;
    }
}

Shader::~Shader() {
    release();
}

void Shader::createObjects(bool withVertexStage) {
    // The member names are overwritten, not deleted, so the caller must have put the old ones away
    // first, as bindVariant does.
    program = glCreateProgram();
    if (withVertexStage) {
        vertexShader = glCreateShader(GL_VERTEX_SHADER);
        glAttachShader(program, vertexShader);
    }
    fragmentShader = glCreateShader(GL_FRAGMENT_SHADER);
    glAttachShader(program, fragmentShader);
}

void Shader::deleteObjects(Objects& objects) {
    for (GLuint* shader : {&objects.vertexShader, &objects.fragmentShader}) {
        if (*shader == 0) continue;
        // Detached first, because GL only marks an attached shader for deletion and keeps it until
        // it is detached.
        glDetachShader(objects.program, *shader);
        glDeleteShader(*shader);
        *shader = 0;
    }
    glDeleteProgram(objects.program);
    objects.program = 0;
}

void Shader::release() {
    // GL would only mark a program that is still in use for deletion, so it is taken out of use
    // first.
    glUseProgram(0);
    for (auto& variant : otherVariants)
        deleteObjects(variant.second);
    otherVariants.clear();
    Objects current{program, vertexShader, fragmentShader};
    deleteObjects(current);
    program = vertexShader = fragmentShader = 0;
}

void Shader::rebuild() {
    glUseProgram(0);
    // The files may have changed: the other variants are compiled again when next asked for.
    for (auto& variant : otherVariants)
        deleteObjects(variant.second);
    otherVariants.clear();
    // The current variant keeps its GL objects and gets new sources in place, so the names in the
    // public members do not change.
    compileAndLink();
}

// Shared by rebuild and by bindVariant for a new variant. If a file cannot be read, the exception
// leaves before glLinkProgram, so the program keeps its last link but is no longer in use.
void Shader::compileAndLink() {
    glUseProgram(0);
    declaredUniforms.clear();
    if (vertexShader != 0)
        collectUniformNames(compileStage(vertexShader, vertexPath, preamble + variantDefines),
                            declaredUniforms);
    if (fragmentShader != 0)
        collectUniformNames(compileStage(fragmentShader, fragmentPath, preamble + variantDefines),
                            declaredUniforms);
    // A failed compilation is logged but not tested for; it makes this link fail.
    glLinkProgram(program);
    printInfoLog(program, name);
    glUseProgram(program);
    // Linking resets uniforms to 0, so the samplers are assigned after every link: texUnit3 reads
    // unit 3. A name the program lacks has location -1, which glUniform1i ignores.
    for (int unit = 0; unit < 6; ++unit)
        glUniform1i(glGetUniformLocation(program, ("texUnit" + std::to_string(unit)).c_str()), unit);
    // After a failed link glUseProgram raises GL_INVALID_OPERATION, and here that becomes an
    // exception.
    THROW_ON_GL_ERROR();
}

void Shader::bind(bool on) {
    glUseProgram(on ? program : 0);
}

void Shader::bindVariant(const std::string& defines) {
    if (defines != variantDefines) {
        const bool withVertexStage = vertexShader != 0;
        // The current variant is held in the members and never in the map, so release and rebuild
        // delete each object once. Going from "" to "A" and back stores "", compiles "A", then
        // stores "A" and takes "" out again.
        otherVariants[variantDefines] = Objects{program, vertexShader, fragmentShader};
        variantDefines = defines;
        const auto known = otherVariants.find(defines);
        if (known != otherVariants.end()) {
            // declaredUniforms is not exchanged: names are collected whatever conditions surround
            // them, so variants of the same files share one set.
            program = known->second.program;
            vertexShader = known->second.vertexShader;
            fragmentShader = known->second.fragmentShader;
            otherVariants.erase(known);
        } else {
            createObjects(withVertexStage);
            compileAndLink();
        }
    }
    glUseProgram(program);
}

bool Shader::isLinked() const {
    GLint linked = GL_FALSE;
    if (program != 0) glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE;
}

void Shader::unbind() {
    glUseProgram(0);
}

GLint Shader::uniformLocation(const std::string& uniform) {
    const GLint location = glGetUniformLocation(program, uniform.c_str());
    if (location == -1 && declaredUniforms.count(uniform) == 0)
        std::cerr << formatString("No such uniform named '%s'\n", uniform);
    // The setters do not check after their glUniform call, so an error found here may come from an
    // earlier GL call.
    THROW_ON_GL_ERROR();
    return location;
}

// The location comes from this object's program but glUniform writes to the program in use, so the
// two must be the same.
void Shader::setUniform(const std::string& uniform, float value) {
    glUniform1f(uniformLocation(uniform), value);
}

void Shader::setUniform(const std::string& uniform, float x, float y) {
    glUniform2f(uniformLocation(uniform), x, y);
}

void Shader::setUniform(const std::string& uniform, float x, float y, float z) {
    glUniform3f(uniformLocation(uniform), x, y, z);
}

void Shader::setUniform(const std::string& uniform, float x, float y, float z, float w) {
    glUniform4f(uniformLocation(uniform), x, y, z, w);
}

// The argument's type picks the overload: 1 comes here, 1.0f goes to glUniform1f. Samplers and int
// uniforms need this one, as GL rejects a float for them.
void Shader::setUniform(const std::string& uniform, int value) {
    glUniform1i(uniformLocation(uniform), value);
}

void Shader::setUniformMatrix3(const std::string& uniform, const float* values) {
    glUniformMatrix3fv(uniformLocation(uniform), 1, GL_FALSE, values);
}

std::string readFile(const std::string& path) {
    // A directory opens as a stream on this platform, but has no length to read.
    if (boost::filesystem::is_directory(boost::filesystem::path(path)))
        throw std::runtime_error(formatString("Error opening file '%s'", path));
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error(formatString("Error opening file '%s'", path));
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // tellg returns -1 on failure, which must not reach the conversion to an unsigned size below.
    if (size < 0 || !file) throw std::runtime_error(formatString("Error reading file '%s'", path));
    std::string content(static_cast<std::size_t>(size), '\0');
    // For an empty file &content[0] is the string's terminator, and reading 0 bytes leaves it
    // alone.
    file.read(&content[0], static_cast<std::streamsize>(content.size()));
    // A file that shrank since its length was taken would otherwise come back padded with zeros.
    if (file.gcount() != static_cast<std::streamsize>(content.size()))
        throw std::runtime_error(formatString("Error reading file '%s'", path));
    return content;
}
