#pragma once

#include <GL/glew.h>

#include <map>
#include <set>
#include <string>

// A GLSL program built from "<name>.vert" (optional) and "<name>.frag" in the application's directory,
// each compiled after a version line, the preamble and the shared "stdlib.frag". A line
// '#include "file"' in any of them stands for that file of the same directory. Owns its GL objects.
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
    // texture and view), compiling it the first time these lines are asked for; the variants used
    // before are kept, so switching among them compiles nothing. A rebuild keeps the current lines and
    // drops the other variants, which are compiled again from the files when next asked for.
    void bindVariant(const std::string& defines);
    // Whether the last link succeeded; a program whose rebuild failed to link cannot be drawn with.
    bool isLinked() const;
    static void unbind();

    void setUniform(const std::string& uniform, float value);
    void setUniform(const std::string& uniform, float x, float y);
    void setUniform(const std::string& uniform, float x, float y, float z);
    void setUniform(const std::string& uniform, float x, float y, float z, float w);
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
    // The GL objects of one compiled variant.
    struct Objects {
        GLuint program = 0;
        GLuint vertexShader = 0;
        GLuint fragmentShader = 0;
    };
    std::map<std::string, Objects> otherVariants;
    // Names declared "uniform" in the files: a variant's compiler may drop one that its lines leave
    // unused, and setting such a uniform is no mistake.
    std::set<std::string> declaredUniforms;

    // Creates the program and the shader objects of the stages whose files exist, attached.
    void createObjects(bool withVertexStage);
    static void deleteObjects(Objects& objects);
    // Compiles every stage from its file with the current variant's lines, links, and uses the program.
    void compileAndLink();
    // Stops using the program and deletes the GL objects that exist, of every variant.
    void release();
    // The uniform's location in the program; warns when the files declare no such uniform, throws a
    // queued GL error.
    GLint uniformLocation(const std::string& uniform);
};

// The whole content of a file, read in binary mode; throws "Error opening file '<path>'".
std::string readFile(const std::string& path);
