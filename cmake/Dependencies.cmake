# Numerical and file libraries, all from the distribution's packages.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LAPACK REQUIRED)
find_package(BLAS REQUIRED)
find_package(GTest REQUIRED)

find_path(SUNDIALS_INCLUDE_DIR cvode/cvode.h REQUIRED)
find_library(SUNDIALS_CVODE_LIB sundials_cvode REQUIRED)
find_library(SUNDIALS_NVECSERIAL_LIB sundials_nvecserial REQUIRED)
find_library(SUNDIALS_SUNMATDENSE_LIB sundials_sunmatrixdense REQUIRED)
find_library(SUNDIALS_SUNLINSOLDENSE_LIB sundials_sunlinsoldense REQUIRED)
add_library(vrx_sundials INTERFACE)
target_include_directories(vrx_sundials INTERFACE ${SUNDIALS_INCLUDE_DIR})
target_link_libraries(vrx_sundials INTERFACE ${SUNDIALS_CVODE_LIB} ${SUNDIALS_NVECSERIAL_LIB}
                      ${SUNDIALS_SUNMATDENSE_LIB} ${SUNDIALS_SUNLINSOLDENSE_LIB})

find_path(F2C_INCLUDE_DIR f2c.h REQUIRED)
find_library(F2C_LIB NAMES f2c REQUIRED)
add_library(vrx_f2c INTERFACE)
target_include_directories(vrx_f2c INTERFACE ${F2C_INCLUDE_DIR})
target_link_libraries(vrx_f2c INTERFACE ${F2C_LIB})

find_path(MATIO_INCLUDE_DIR matio.h REQUIRED)
find_library(MATIO_LIB matio REQUIRED)
add_library(vrx_matio INTERFACE)
target_include_directories(vrx_matio INTERFACE ${MATIO_INCLUDE_DIR})
target_link_libraries(vrx_matio INTERFACE ${MATIO_LIB})
