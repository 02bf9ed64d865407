#include "GLCheck.h"

#include "FormatString.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <stdexcept>

std::string checkGLError(const char* file, int line) {
    std::string errors;
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        const GLubyte* description = gluErrorString(code);
        std::string text = description ? reinterpret_cast<const char*>(description) : "";
        errors += formatString("glError in file %s @ line %d: %s (0x%04x)\n", file, line, text, code);
    }
    return errors;
}

void throwOnGLError(const char* file, int line) {
    std::string errors = checkGLError(file, line);
    if (!errors.empty()) throw std::runtime_error(errors);
}

int glVersionNumberFromString(const std::string& version) {
    std::string digits;
    digits += version.size() > 0 ? version[0] : '\0';
    digits += version.size() > 2 ? version[2] : '\0';
    return std::stoi(digits);
}

int glVersionNumber() {
    // Kept from the first call that gets a string: without a current context glGetString returns
    // null, and that call must not fix the version for good.
    static std::string version;
    if (version.empty()) {
        const GLubyte* text = glGetString(GL_VERSION);
        if (text) version = reinterpret_cast<const char*>(text);
    }
    // Cached only once a conversion succeeded; a failing one throws and is tried again next time.
    static int number = 0;
    if (number == 0) number = glVersionNumberFromString(version);
    return number;
}
