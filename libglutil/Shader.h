#pragma once

#include <GL/glew.h>

#include <string>

// A GLSL program built from "<name>.vert" (optional) and "<name>.frag" in the application's directory,
// each compiled after a version line, the preamble and the shared "stdlib.frag". Owns its GL objects.
class Shader {
public:
    Shader(const std::string& name, const std::string& preamble);
    // The same with the files looked up in directory instead of the application's directory.
    Shader(const std::string& directory, const std::string& name, const std::string& preamble);
    ~Shader();

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // Recompiles every stage from its file, relinks, and leaves the program in use. After a failed
    // link the objects stay, so that a later rebuild from mended files can link them again.
    void rebuild();
    void bind(bool on);
    // Uses the program compiled with these extra lines after the preamble (a variant for one kind of
    // texture), recompiling first when they differ from the last ones; a rebuild keeps them.
    void bindVariant(const std::string& defines);
    // Whether the last link succeeded; a program whose rebuild failed to link cannot be drawn with.
    bool isLinked() const;
    static void unbind();

    void setUniform(const std::string& uniform, float value);
    void setUniform(const std::string& uniform, float x, float y);
    void setUniform(const std::string& uniform, int value);
    // Nine floats, column-major.
    void setUniformMatrix3(const std::string& uniform, const float* values);

    GLuint program = 0;
    GLuint vertexShader = 0;
    GLuint fragmentShader = 0;
    std::string vertexPath;
    std::string fragmentPath;
    std::string name;
    std::string preamble;
    std::string variantDefines;

private:
    // Stops using the program and deletes the GL objects that exist.
    void release();
    // The uniform's location in the program; warns when it has none, throws a queued GL error.
    GLint uniformLocation(const std::string& uniform);
};

// The whole content of a file, read in binary mode; throws "Error opening file '<path>'".
std::string readFile(const std::string& path);
